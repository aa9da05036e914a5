#include "commands/call_queue.hpp"

namespace tavrel {

CallQueue::CallQueue(Spawn spawn)
    : m_spawn(std::move(spawn))
{
}

void CallQueue::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_draining)
            return;
        m_draining = true;
    }
    m_spawn([this] { drain(); });
}

void CallQueue::drain()
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(m_mutex);
            if (m_jobs.empty()) {
                m_draining = false;
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

}
