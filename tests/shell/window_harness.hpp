#pragma once

#include "shell/main_window.hpp"
#include "shell/window_app_handle.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_state.hpp"
#include "support/waiting.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::test {

EmbeddedAssetMap const& fixture_assets();

// Runs the GTK main loop until the condition holds or the time is up. The limit only
// matters when something is wrong: a busy machine may take many seconds to start a page.
bool spin_until(std::function<bool()> const& done, std::chrono::milliseconds limit = std::chrono::seconds(90));
void spin_for(std::chrono::milliseconds);
// Runs the main loop until every task posted to it before the call has run.
bool drain_main_loop();

// How the program behind a test's window is set up, where a fresh home alone is not enough:
// its configuration, the cloud service's address, the state's options, whether the run is
// the demo, and a look at each event the commands send the page, on the sending thread once
// the event is on its way (a test may hold the sender there).
struct ProgramSetup {
    Config config;
    std::optional<std::string> cloud_base_url;
    AppOptions options;
    bool demo = false;
    std::function<void(std::string const& event, nlohmann::ordered_json const& payload)> on_event;
};

// Window "main" on the test page, with an AppState on a temporary home. Commands that
// are in the application's table go to the real dispatcher; a few test commands
// ("test_fail", "test_from_worker", "test_held", "test_stream" and "get_config" until the real
// one exists) are answered here. Addresses handed to the desktop are recorded, not opened.
class TestWindow {
public:
    explicit TestWindow(std::filesystem::path data_dir = {}, EmbeddedAssetMap const& assets = fixture_assets());
    TestWindow(EmbeddedAssetMap const& assets, ProgramSetup setup, std::filesystem::path data_dir = {});
    ~TestWindow();

    MainWindow& window() { return *m_window; }
    // Destroys the window, as closing it would.
    void close() { m_window.reset(); }
    std::shared_ptr<WindowAppHandle> const& app() const { return m_app; }
    std::shared_ptr<AppState> const& state() const { return m_state; }
    std::filesystem::path const& data_dir() const { return m_data_dir; }

    // Until the page has loaded, its document is complete and it has painted a frame.
    bool wait_loaded();
    // Opens the start page anew, as the window's next start would, so that what the test has
    // stored since the first load (a session, models) is read again: the start page's guard
    // restores a stored session, where a reload of wherever the first load went (the sign-in
    // page, once the guard found no session) would not. Returns once the old page is gone and
    // the new one has loaded.
    bool open_start_page();
    // Runs an async function body in the page (awaits allowed; `arg` holds the argument
    // JSON) and gives back its result as JSON; an exception gives {"thrown": text}.
    nlohmann::json run_js(std::string const& body, nlohmann::json const& arg = nullptr);
    // Invokes a command through the page's command script: {"ok", "value" | "error"}.
    nlohmann::json invoke(std::string const& cmd, nlohmann::json const& args = nlohmann::json::object());

    std::vector<std::string> opened();

    // Waits until the window has decided on a navigation to this address and the view has
    // settled after it: whether it was let through (nothing when no decision came).
    std::optional<bool> navigation_decision(std::string const& address);

    // "test_held" answers from a worker thread once released; the count says how many of
    // those answers have gone through the main loop.
    void release_held() { m_held->gate.open(); }
    int held_replies_delivered() const { return m_held->delivered; }

private:
    struct Held {
        Gate gate;
        std::atomic<int> delivered { 0 };
    };

    void fake_command(Invocation invocation);

    TempHome m_home;
    std::filesystem::path m_data_dir;
    AppContext m_context;
    std::shared_ptr<AppState> m_state;
    std::shared_ptr<WindowAppHandle> m_app;
    std::shared_ptr<AppHandle> m_commands_app; // m_app, or m_app with the setup's look at events
    std::unique_ptr<MainWindow> m_window;
    std::mutex m_opened_mutex;
    std::vector<std::string> m_opened;
    std::vector<std::pair<std::string, bool>> m_decisions;
    std::shared_ptr<Held> m_held = std::make_shared<Held>();
    bool m_loaded = false;
};

}
