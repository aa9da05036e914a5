#include "app/run.hpp"

#include "api/api_server.hpp"
#include "app/headless_app.hpp"
#include "app/restart_process.hpp"
#include "app/setup_app.hpp"
#include "app/startup.hpp"
#include "commands/dispatcher.hpp"
#include "core/http.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "state/app_state.hpp"
#include "util/log.hpp"
#include "util/thread_body.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace tavrel {

void HeadlessApp::exit(int status)
{
    std::lock_guard lock(m_mutex);
    if (!m_status)
        m_status = status;
    m_cv.notify_all();
}

void HeadlessApp::restart()
{
    if (m_on_exit)
        m_on_exit();
    restart_process();
    std::_Exit(1); // the exec failed
}

int HeadlessApp::wait()
{
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_status.has_value(); });
    return *m_status;
}

void stop_runtime_at_exit(AppState& state)
{
    state.runtime().shutdown();
}

namespace {

int stop_pipe[2] = { -1, -1 };

void on_stop_signal(int)
{
    char byte = 1;
    [[maybe_unused]] auto n = ::write(stop_pipe[1], &byte, 1);
}

// SIGINT, SIGTERM and SIGHUP end the program the ordered way, with or without a window. A
// handler (not a blocked mask) catches them, since libraries may have started threads of
// their own before main. It is installed before start-up, so a signal that comes early
// waits in the pipe.
void install_stop_signal_handler()
{
    if (::pipe2(stop_pipe, O_CLOEXEC) != 0)
        return;
    struct sigaction action { };
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : { SIGINT, SIGTERM, SIGHUP })
        sigaction(sig, &action, nullptr);
}

// Where a stop signal goes: the application handle, once there is one (the window's
// arrives with its setup). Never destroyed, as the thread that waits for signals is not.
class StopTarget {
public:
    static StopTarget& instance()
    {
        static StopTarget* target = new StopTarget;
        return *target;
    }

    void attach(std::shared_ptr<AppHandle> const& app)
    {
        std::lock_guard lock(m_mutex);
        m_app = app;
        if (m_requested)
            app->exit(0);
    }

    void request()
    {
        std::lock_guard lock(m_mutex);
        m_requested = true;
        if (auto app = m_app.lock())
            app->exit(0);
    }

private:
    std::mutex m_mutex;
    std::weak_ptr<AppHandle> m_app;
    bool m_requested = false;
};

void forward_stop_signals()
{
    if (stop_pipe[0] < 0)
        return;
    std::thread([] {
        run_thread_body("The stop signals' reader", [] {
            for (;;) {
                char byte;
                ssize_t n = ::read(stop_pipe[0], &byte, 1);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return;
                StopTarget::instance().request();
            }
        });
    }).detach();
}

// How long the exit waits for command threads that are still running (their network
// transfers are aborted, so they end at their next wait).
constexpr auto background_work_limit = std::chrono::seconds(10);

// The program's exit, in order: no more waiting transitions or transfers, no more API
// connections (waiting for the requests being served), the runtime child ended and
// reaped, then the command threads. Work that is still running after that must not meet
// the static destructors: the process then ends without running them.
int finish_program(AppState& state, ApiThread* api, int status)
{
    HttpClient::abort_all_for_exit();
    state.runtime().begin_shutdown();
    if (api)
        api->stop();
    state.runtime().shutdown();
    if (!wait_for_background_tasks(background_work_limit)) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

int run_headless(std::shared_ptr<AppState> const& state)
{
    auto app = std::make_shared<HeadlessApp>([state] { stop_runtime_at_exit(*state); });
    StopTarget::instance().attach(app);
    setup_app(state, app);
    return app->wait();
}

}

int run(int argc, char** argv, WindowRunner const& window)
{
    if (has_exact_argument(argc, argv, "--find-runtime"))
        return print_runtime_program();
    save_process_arguments(argc, argv);
    bool const headless = has_exact_argument(argc, argv, "--headless");
    install_stop_signal_handler();
    forward_stop_signals();
    auto state = build_app_state();
    if (!state) {
        std::fprintf(stderr, "%s\n", state.error().text().c_str());
        log_error(state.error().text()); // reaches the log file once the data directory exists
        return 101;
    }
    auto shared = *state;
    if (auto file = log_file_path())
        announce("Log file: " + file->string());
    else
        announce("Log file: none, " + (shared->data_paths.logs_dir / "tavrel.log").string() + " cannot be opened");
    auto api = start_api_thread(shared);
    if (headless)
        return finish_program(*shared, api.get(), run_headless(shared));
    if (!window) {
        std::fprintf(stderr, "This build has no window; start it with --headless\n");
        return finish_program(*shared, api.get(), 1);
    }
    int status = window(
        shared,
        [shared](std::shared_ptr<AppHandle> const& app) {
            StopTarget::instance().attach(app);
            setup_app(shared, app);
        },
        [shared] { stop_runtime_at_exit(*shared); });
    return finish_program(*shared, api.get(), status);
}

}
