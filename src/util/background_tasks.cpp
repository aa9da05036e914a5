/*
 * Keeps a count of unfinished jobs under a mutex, since their detached threads cannot be joined:
 * spawn() raises it, finish() lowers it, and the waits sleep until it is zero.
 */
#include "util/background_tasks.hpp"

#include "util/log.hpp"
#include "util/thread_body.hpp"

#include <system_error>
#include <thread>

namespace tavrel {

BackgroundTasks::BackgroundTasks()
    : BackgroundTasks([](std::function<void()> body) { std::thread(std::move(body)).detach(); })
{
}

BackgroundTasks::BackgroundTasks(ThreadStarter start_thread)
    : m_start_thread(std::move(start_thread))
{
}

// The threads call finish() on this object, so it must outlive them; a job that never returns
// blocks here for good.
BackgroundTasks::~BackgroundTasks()
{
    wait_idle();
}

void BackgroundTasks::finish()
{
    // Notifying with the mutex held keeps a waiting destructor from returning, and the condition
    // variable from going, before notify_all() is done.
    std::lock_guard lock(m_mutex);
    if (--m_running == 0)
        m_idle.notify_all();
}

void BackgroundTasks::spawn(std::function<void()> job, Refusal const& refused)
{
    {
        // Counted before the thread exists, so a quick job cannot finish uncounted.
        std::lock_guard lock(m_mutex);
        ++m_running;
    }
    try {
        m_start_thread([this, job = std::move(job)]() mutable {
            run_thread_body("A background job", job);
            job = nullptr; // its captured state goes before the job counts as finished
            finish();
        });
    } catch (std::system_error const& e) {
        // Takes back the count of the job that never ran; without this, wait_idle() would never
        // return.
        finish();
        auto error = no_thread_error("a background job", e.code().value());
        log_error(error.text());
        if (refused)
            refused(error);
    }
}

void BackgroundTasks::wait_idle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [&] { return m_running == 0; });
}

bool BackgroundTasks::wait_idle_for(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, limit, [&] { return m_running == 0; });
}

AppError no_thread_error(char const* what, int err)
{
    return AppError::generic(std::string("No thread could be started for ") + what + ": " + os_error_text(err));
}

}
