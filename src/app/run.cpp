#include "app/run.hpp"

#include "account/restart_process.hpp"
#include "api/api_server.hpp"
#include "app/headless_app.hpp"
#include "app/setup_app.hpp"
#include "app/startup.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "state/app_state.hpp"
#include "util/log.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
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

void stop_runtime_at_exit(AppState& state) { state.runtime().shutdown(); }

namespace {

int stop_pipe[2] = { -1, -1 };

void on_stop_signal(int)
{
    char byte = 1;
    [[maybe_unused]] auto n = ::write(stop_pipe[1], &byte, 1);
}

// SIGINT and SIGTERM end a headless run. A handler (not a blocked mask) catches them, since
// libraries may have started threads of their own before main. It is installed before
// start-up, so a signal that comes early waits in the pipe.
void install_stop_signal_handler()
{
    if (::pipe2(stop_pipe, O_CLOEXEC) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void exit_on_stop_signal(std::shared_ptr<HeadlessApp> const& app)
{
    if (stop_pipe[0] < 0)
        return;
    std::thread([app] {
        char byte;
        while (::read(stop_pipe[0], &byte, 1) < 0 && errno == EINTR) { }
        app->exit(0);
    }).detach();
}

}

static int run_headless(std::shared_ptr<AppState> const& state)
{
    auto app = std::make_shared<HeadlessApp>([state] { stop_runtime_at_exit(*state); });
    exit_on_stop_signal(app);
    setup_app(state, app);
    int status = app->wait();
    stop_runtime_at_exit(*state);
    return status;
}

int run(int argc, char** argv, WindowRunner const& window)
{
    save_process_arguments(argc, argv);
    bool const headless = has_exact_argument(argc, argv, "--headless");
    if (headless)
        install_stop_signal_handler();
    auto state = build_app_state();
    if (!state) {
        std::fprintf(stderr, "%s\n", state.error().text().c_str());
        log_error(state.error().text()); // reaches the log file once the data directory exists
        return 101;
    }
    // The Manager API serves from its own thread until the process ends; a failed bind
    // leaves the rest of the program running.
    start_api_thread(*state);
    if (headless)
        return run_headless(*state);
    if (!window) {
        std::fprintf(stderr, "This build has no window; start it with --headless\n");
        return 1;
    }
    auto shared = *state;
    return window(shared, [shared](std::shared_ptr<AppHandle> const& app) { setup_app(shared, app); },
        [shared] { stop_runtime_at_exit(*shared); });
}

}
