/*
 * Runs posted jobs one after another on a single drain thread; m_draining, guarded by the mutex,
 * tells whether one has been asked for.
 */
#include "commands/call_queue.hpp"

namespace tavrel {

CallQueue::CallQueue(Spawn spawn)
    : m_spawn(std::move(spawn))
{
}

void CallQueue::post(std::function<void()> job, Refusal refused)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back({ std::move(job), std::move(refused) });
        if (m_draining)
            return;
        m_draining = true;
    }
    m_spawn([this] { drain(); }, [this](AppError const& error) { refuse_waiting(error); });
}

void CallQueue::refuse_waiting(AppError const& error)
{
    std::deque<Job> refused;
    {
        std::lock_guard lock(m_mutex);
        refused.swap(m_jobs);
        m_draining = false;
    }
    for (auto& job : refused)
        if (job.refused)
            job.refused(error);
}

void CallQueue::drain()
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(m_mutex);
            if (m_jobs.empty()) {
                // Cleared under the same lock that saw the queue empty, so a later post starts a
                // new drain.
                m_draining = false;
                return;
            }
            job = std::move(m_jobs.front().run);
            m_jobs.pop_front();
        }
        // Runs unlocked, so a job may post another.
        job();
    }
}

}
