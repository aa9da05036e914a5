#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrel {

// The server's workers: a new thread whenever a connection arrives and none is idle, up
// to a ceiling, so long-lived event streams never hold up short requests. Threads stay
// for reuse once started.
class GrowingTaskQueue : public httplib::TaskQueue {
public:
    explicit GrowingTaskQueue(size_t max_threads);
    ~GrowingTaskQueue() override;

    void enqueue(std::function<void()> job) override;
    void shutdown() override;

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
