#include "util/background_tasks.hpp"

#include <system_error>
#include <thread>

namespace tavrel {

BackgroundTasks::~BackgroundTasks()
{
    wait_idle();
}

void BackgroundTasks::spawn(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_running;
    }
    auto finish = [this] {
        std::lock_guard lock(m_mutex);
        if (--m_running == 0)
            m_idle.notify_all();
    };
    try {
        std::thread([job, finish] {
            job();
            finish();
        }).detach();
    } catch (std::system_error const&) {
        // No thread to be had: the work runs here instead.
        job();
        finish();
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

}
