#pragma once

#include "errors/result.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrel {

// The threads the route handlers run on (they block on the database and on the runtime):
// a new thread whenever a job arrives and none is idle, up to a ceiling, so a handler that
// waits never holds up the others. Threads stay for reuse once started.
class GrowingTaskQueue {
public:
    explicit GrowingTaskQueue(size_t max_threads);
    ~GrowingTaskQueue();
    GrowingTaskQueue(GrowingTaskQueue const&) = delete;
    GrowingTaskQueue& operator=(GrowingTaskQueue const&) = delete;

    // After shutdown() a job is dropped unrun.
    void enqueue(std::function<void()> job);
    // The job goes to an idle thread, or to a new one below the ceiling, never behind the
    // jobs that run: false when every thread is busy, the error when no thread can be
    // started for `what` (and after shutdown()). A job refused is dropped unrun.
    Result<bool> try_enqueue(std::function<void()> job, char const* what);
    // Runs the jobs queued so far, then ends and joins every thread.
    void shutdown();

private:
    void work();

    size_t const m_max_threads;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    size_t m_idle = 0;
    bool m_shutdown = false;
};

}
