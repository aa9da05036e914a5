#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace tavrel {

// Work that runs on threads of its own and is never awaited by whoever started it; the
// owner can still wait until all of it has finished (the server does when it stops).
class BackgroundTasks {
public:
    BackgroundTasks() = default;
    ~BackgroundTasks();
    BackgroundTasks(BackgroundTasks const&) = delete;
    BackgroundTasks& operator=(BackgroundTasks const&) = delete;

    void spawn(std::function<void()> job);
    void wait_idle();
    // False when work is still running after the limit.
    bool wait_idle_for(std::chrono::milliseconds limit);

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    size_t m_running = 0;
};

}
