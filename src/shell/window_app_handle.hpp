#pragma once

#include "events/app_handle.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tavrel {

class Bridge;

// The application handle of the window: events are queued for the GTK main thread and go
// to the page's listeners; exit ends the main loop with a status; restart stops what
// on_exit stops and has exec_again start the program afresh.
class WindowAppHandle final : public AppHandle, public std::enable_shared_from_this<WindowAppHandle> {
public:
    // quit ends the main loop; on_exit runs at most once, on the main thread; exec_again
    // replaces the process and returns only when that fails (errno set).
    WindowAppHandle(std::function<void()> quit, std::function<void()> on_exit, std::function<void()> exec_again);

    void attach(std::weak_ptr<Bridge> bridge);

    void emit(std::string const& event, nlohmann::ordered_json const& payload) override;
    void exit(int status) override;
    void restart() override;

    int exit_status() const { return m_status.load(); }
    // Runs on_exit unless it has run already.
    void run_on_exit();

private:
    void restart_now();

    std::function<void()> m_quit;
    std::function<void()> m_on_exit;
    std::function<void()> m_exec_again;
    std::once_flag m_on_exit_once;
    std::thread::id const m_main_thread;
    std::atomic<int> m_status { 0 };
    std::mutex m_bridge_mutex;
    std::weak_ptr<Bridge> m_bridge;
};

}
