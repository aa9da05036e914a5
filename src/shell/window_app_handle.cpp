/*
 * Lets any thread send events to the page, end the main loop or restart the program by posting the
 * work to the main thread. Posted work holds weak pointers, so it does nothing once the handle or
 * bridge is gone. The handle must be created on the main thread, whose id restart compares with,
 * and be owned by a shared_ptr, or weak_from_this yields nothing.
 */
#include "shell/window_app_handle.hpp"

#include "shell/bridge.hpp"
#include "shell/main_thread.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tavrel {

WindowAppHandle::WindowAppHandle(std::function<void()> quit, std::function<void()> on_exit,
    std::function<void()> exec_again)
    : m_quit(std::move(quit))
    , m_on_exit(std::move(on_exit))
    , m_exec_again(std::move(exec_again))
    , m_main_thread(std::this_thread::get_id())
{
}

void WindowAppHandle::attach(std::weak_ptr<Bridge> bridge)
{
    std::lock_guard lock(m_bridge_mutex);
    m_bridge = std::move(bridge);
}

void WindowAppHandle::emit(std::string const& event, nlohmann::ordered_json const& payload)
{
    std::weak_ptr<Bridge> bridge;
    {
        // The lock covers only the copy; the bridge itself is used on the main thread.
        std::lock_guard lock(m_bridge_mutex);
        bridge = m_bridge;
    }
    post_to_main([bridge, event, payload] {
        if (auto b = bridge.lock())
            b->emit(event, payload);
    });
}

void WindowAppHandle::exit(int status)
{
    std::weak_ptr<WindowAppHandle> weak = weak_from_this();
    post_to_main([weak, status] {
        if (auto self = weak.lock()) {
            // Stored before quitting, so the status is in place when the loop returns.
            self->m_status = status;
            self->m_quit();
        }
    });
}

void WindowAppHandle::run_on_exit()
{
    std::call_once(m_on_exit_once, [this] {
        if (m_on_exit)
            m_on_exit();
    });
}

void WindowAppHandle::restart()
{
    // Posting and then pausing on the main thread would block the very loop that has to run the
    // posted work.
    if (std::this_thread::get_id() == m_main_thread) {
        restart_now();
        return;
    }
    std::weak_ptr<WindowAppHandle> weak = weak_from_this();
    post_to_main([weak] {
        if (auto self = weak.lock())
            self->restart_now();
    });
    // The process is replaced before this call could reply.
    for (;;)
        pause();
}

void WindowAppHandle::restart_now()
{
    // Has to come first, since a successful exec_again does not return.
    run_on_exit();
    if (m_exec_again)
        m_exec_again();
    std::fprintf(stderr, "Failed to restart the application: %s\n", std::strerror(errno));
    m_status = 1;
    m_quit();
}

}
