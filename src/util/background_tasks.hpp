#pragma once

#include "errors/app_error.hpp"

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
    using Refusal = std::function<void(AppError const&)>;
    // Starts a detached thread running the body; throws std::system_error when it cannot.
    using ThreadStarter = std::function<void(std::function<void()>)>;

    BackgroundTasks();
    // Tests: threads come from `start_thread`.
    explicit BackgroundTasks(ThreadStarter start_thread);
    ~BackgroundTasks();
    BackgroundTasks(BackgroundTasks const&) = delete;
    BackgroundTasks& operator=(BackgroundTasks const&) = delete;

    // Runs `job` on a thread of its own. What escapes it is logged. The job, and whatever it
    // holds, is destroyed before it counts as finished, so a wait that returns leaves nothing
    // of it behind. When no thread can be had, the job never runs (never on the caller's
    // thread): it is destroyed, and `refused` is called here with the reason.
    void spawn(std::function<void()> job, Refusal const& refused);
    void wait_idle();
    // False when work is still running after the limit.
    bool wait_idle_for(std::chrono::milliseconds limit);

private:
    void finish();

    ThreadStarter const m_start_thread;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    size_t m_running = 0;
};

// "No thread could be started for …: Resource temporarily unavailable (os error 11)".
AppError no_thread_error(char const* what, int err);

}
