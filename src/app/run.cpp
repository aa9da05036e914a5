#include "app/run.hpp"

#include "app/headless_app.hpp"
#include "app/setup_app.hpp"
#include "app/startup.hpp"
#include "runtime/runtime_child.hpp"
#include "state/app_state.hpp"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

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
}

int HeadlessApp::wait()
{
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_status.has_value(); });
    return *m_status;
}

void stop_runtime_at_exit(AppState& state)
{
    std::unique_ptr<RuntimeChild> child;
    {
        std::lock_guard lock(state.runtime_child_mutex);
        child = std::move(state.runtime_child);
    }
    child.reset(); // a dropped child handle stops its process
}

void restart_process()
{
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    for (std::string arg; std::getline(in, arg, '\0');)
        args.push_back(arg);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    std::perror("restart failed");
    std::_Exit(1);
}

static int run_headless(std::shared_ptr<AppState> const& state)
{
    auto app = std::make_shared<HeadlessApp>([state] { stop_runtime_at_exit(*state); });
    // SIGINT and SIGTERM were blocked before any thread started; one thread waits for them.
    std::thread([app] {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        int received = 0;
        sigwait(&signals, &received);
        app->exit(0);
    }).detach();
    setup_app(state, app);
    int status = app->wait();
    stop_runtime_at_exit(*state);
    return status;
}

int run(int argc, char** argv, WindowRunner const& window)
{
    bool const headless = has_exact_argument(argc, argv, "--headless");
    if (headless) {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    }
    auto state = build_app_state();
    if (!state) {
        std::fprintf(stderr, "%s\n", state.error().text().c_str());
        return 101;
    }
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
