/*
 * Runs jobs on threads that are started on demand and then reused. Both enqueue calls compare the
 * idle count with the queue length, under one mutex, to decide whether a thread is needed; each
 * worker loops, taking the oldest job and running it unlocked.
 */
#include "api/growing_task_queue.hpp"

#include "util/background_tasks.hpp"

#include <cerrno>
#include <system_error>

namespace tavrel {

GrowingTaskQueue::GrowingTaskQueue(size_t max_threads)
    : m_max_threads(max_threads)
{
}

GrowingTaskQueue::~GrowingTaskQueue()
{
    shutdown();
}

void GrowingTaskQueue::enqueue(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    if (m_shutdown)
        return;
    m_jobs.push_back(std::move(job));
    if (m_idle < m_jobs.size() && m_threads.size() < m_max_threads)
        m_threads.emplace_back([this] { work(); });
    m_ready.notify_one();
}

Result<bool> GrowingTaskQueue::try_enqueue(std::function<void()> job, char const* what)
{
    std::unique_lock lock(m_mutex);
    if (m_shutdown)
        return fail(no_thread_error(what, ESHUTDOWN));
    // A notified thread counts as idle until it retakes the lock, so queued jobs already claim
    // idle threads: with 2 idle and 1 queued, one is still free.
    if (m_jobs.size() < m_idle) {
        m_jobs.push_back(std::move(job));
        m_ready.notify_one();
        return true;
    }
    if (m_threads.size() >= m_max_threads)
        return false;
    // Started before the job is queued, so a failure leaves nothing behind; the new thread blocks
    // on the mutex until the job is in.
    try {
        m_threads.emplace_back([this] { work(); });
    } catch (std::system_error const& e) {
        return fail(no_thread_error(what, e.code().value()));
    }
    m_jobs.push_back(std::move(job));
    m_ready.notify_one();
    return true;
}

void GrowingTaskQueue::shutdown()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_shutdown = true;
        // Joined outside the lock, which the workers need to finish; a repeated call finds no
        // threads left.
        threads.swap(m_threads);
    }
    m_ready.notify_all();
    for (auto& thread : threads)
        thread.join();
}

void GrowingTaskQueue::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            ++m_idle;
            m_ready.wait(lock, [&] { return m_shutdown || !m_jobs.empty(); });
            --m_idle;
            // Empty after the wait means shutdown; queued jobs are run first.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

}
