/*
 * Drives a real window from test code that reads as if each step were synchronous. The constructor
 * joins a state, an application handle and a window. Commands from the page enter through the
 * dispatch closure, which picks the program's dispatcher or a canned answer. WebKit and GTK report
 * back while the main loop runs, so the main thread waits in spin_until, polling flags that
 * callbacks and posted tasks set. A test calls wait_loaded first; run_js and invoke then block
 * until the page's own promise has settled or the limit has passed.
 */
#include "window_harness.hpp"

#include "app/restart_process.hpp"
#include "commands/dispatcher.hpp"
#include "db/database.hpp"
#include "shell/main_thread.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <thread>

namespace tavrel::test {

namespace {

gboolean wake(gpointer flag)
{
    *static_cast<bool*>(flag) = true;
    // Removes the source as it fires, so spin_until must not remove it a second time.
    return G_SOURCE_REMOVE;
}

// Carries one script's outcome from js_finished to run_js. The result is JSON text after success
// and failure alike, so run_js parses it without asking which it was.
struct JsCall {
    bool done = false;
    std::string result;
};

void js_finished(GObject* view, GAsyncResult* result, gpointer data)
{
    auto* call = static_cast<JsCall*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) {
        char* text = jsc_value_to_string(value);
        call->result = text;
        g_free(text);
        g_object_unref(value);
    } else {
        // The script catches exceptions of the body itself; this covers a call that the engine
        // could not complete, under a key of its own.
        nlohmann::json failure = { { "jsError", error ? error->message : "?" } };
        call->result = failure.dump();
        g_clear_error(&error);
    }
    call->done = true;
}

// The window's handle with a look at each event after it has gone to the window.
class WatchedAppHandle final : public AppHandle {
public:
    WatchedAppHandle(std::shared_ptr<AppHandle> app, decltype(ProgramSetup::on_event) watch)
        : m_app(std::move(app))
        , m_watch(std::move(watch))
    {
    }

    void emit(std::string const& event, nlohmann::ordered_json const& payload) override
    {
        m_app->emit(event, payload);
        m_watch(event, payload);
    }
    void exit(int status) override { m_app->exit(status); }
    void restart() override { m_app->restart(); }

private:
    std::shared_ptr<AppHandle> m_app;
    decltype(ProgramSetup::on_event) m_watch;
};

// The flag is set at the end of a load and never cleared, so it speaks for the first load; later
// loads must be told apart by other means.
void on_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer flag)
{
    if (event == WEBKIT_LOAD_FINISHED)
        *static_cast<bool*>(flag) = true;
}

}

// The condition is tested before the clock, so one that already holds succeeds even with a limit
// of zero. It may itself spin, as a run_js inside it does, and the limit is then looked at only
// between two evaluations.
bool spin_until(std::function<bool()> const& done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The iteration below blocks until some source is ready. The 10 ms timer bounds that
        // sleep, so a flag set by another thread, or the deadline, is noticed even when nothing
        // else happens.
        bool tick = false;
        guint source = g_timeout_add(10, wake, &tick);
        g_main_context_iteration(nullptr, TRUE);
        // A timer that has not fired still points at tick, which ends with this pass.
        if (!tick)
            g_source_remove(source);
    }
    return true;
}

void spin_for(std::chrono::milliseconds span)
{
    auto end = std::chrono::steady_clock::now() + span;
    // The extra second keeps the limit from ending the wait early: a span of 50 ms has its limit
    // at 1050 ms.
    spin_until([&] { return std::chrono::steady_clock::now() >= end; }, span + std::chrono::seconds(1));
}

bool drain_main_loop()
{
    // Posted tasks of one priority run in the order they were posted.
    auto ran = std::make_shared<bool>(false);
    // The flag is shared with the task because the task may still be queued when the wait gives up
    // and this function returns.
    post_to_main([ran] { *ran = true; });
    return spin_until([&] { return *ran; });
}

TestWindow::TestWindow(std::filesystem::path data_dir, EmbeddedAssetMap const& assets)
    : TestWindow(assets, ProgramSetup {}, std::move(data_dir))
{
}

TestWindow::TestWindow(EmbeddedAssetMap const& assets, ProgramSetup setup, std::filesystem::path data_dir)
    : m_data_dir(data_dir.empty() ? m_home.path() / "webview" : std::move(data_dir))
    , m_context(run_context_builder(assets))
    , m_state(
          make_state(m_home.path(), std::move(setup.config), std::move(setup.cloud_base_url), std::move(setup.options)))
{
    m_context.demo = setup.demo;
    // The callbacks for quitting the loop and stopping the runtime are empty, so an exit asked for
    // by a command leaves the test process running.
    m_app = std::make_shared<WindowAppHandle>([] {}, [] {}, restart_process);
    m_commands_app = m_app;
    // Only dispatched commands go through the watch; what a test emits through app() goes straight
    // to the window's handle.
    if (setup.on_event)
        m_commands_app = std::make_shared<WatchedAppHandle>(m_app, std::move(setup.on_event));
    WindowOptions options;
    options.context = &m_context;
    options.data_dir = m_data_dir;
    options.dispatch = [this](Invocation invocation) {
        if (find_command(invocation.name))
            dispatch(m_state, m_commands_app, std::move(invocation));
        else
            fake_command(std::move(invocation));
    };
    options.opener = [this](std::string const& address) -> Result<void, std::string> {
        std::lock_guard lock(m_opened_mutex);
        m_opened.push_back(address);
        return {};
    };
    options.on_navigation_decided
        = [this](std::string const& address, bool allowed) { m_decisions.emplace_back(address, allowed); };
    m_window = MainWindow::create(std::move(options));
    g_signal_connect(m_window->view(), "load-changed", G_CALLBACK(on_loaded), &m_loaded);
    // The watched handle forwards to this one, so a single attach serves both.
    m_app->attach(m_window->bridge());
}

TestWindow::~TestWindow()
{
    // Frees any test_held thread still waiting at the gate, which would otherwise stay blocked
    // after the test.
    m_held->gate.open();
    // The window may be gone already through close(). The address of m_loaded is the key under
    // which the handler was connected.
    if (m_window && m_window->view())
        g_signal_handlers_disconnect_by_data(m_window->view(), &m_loaded);
    m_window.reset();
    // Lets the engine's own teardown run before the next window; nothing is checked here.
    spin_for(std::chrono::milliseconds(50));
}

std::optional<bool> TestWindow::navigation_decision(std::string const& address)
{
    // Searched afresh at each use, since the running loop may append to the list and move its
    // entries. The first entry for an address counts.
    auto decision = [&] { return std::ranges::find(m_decisions, address, &std::pair<std::string, bool>::first); };
    if (!spin_until([&] { return decision() != m_decisions.end(); }))
        return std::nullopt;
    // A refused load the view had begun (one asked for by the program) is undone at once;
    // one let through goes on until it has finished.
    if (!spin_until([&] { return !webkit_web_view_is_loading(m_window->view()); }))
        return std::nullopt;
    return decision()->second;
}

void TestWindow::fake_command(Invocation invocation)
{
    if (invocation.name == "get_config") {
        invocation.respond(Reply::ok(json { { "activeModelId", nullptr } }));
    } else if (invocation.name == "test_fail") {
        invocation.respond(Reply::error(AppError::runtime_not_running()));
    } else if (invocation.name == "test_from_worker") {
        std::thread([invocation = std::move(invocation)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            invocation.respond(Reply::ok(invocation.args ? *invocation.args : json("raw")));
        }).detach();
    } else if (invocation.name == "test_held") {
        // Holds the shared gate rather than this object, so the thread may outlive the window;
        // that is what lets a test release it after close().
        std::thread([held = m_held, invocation = std::move(invocation)] {
            held->gate.wait();
            invocation.respond(Reply::ok(nullptr));
            post_to_main([held] { ++held->delivered; });
        }).detach();
    } else if (invocation.name == "test_stream") {
        std::thread([app = m_app, invocation = std::move(invocation)] {
            for (int i = 0; i < 3; ++i)
                app->emit("chat-token", json(i));
            invocation.respond(Reply::ok("done"));
        }).detach();
    } else {
        invocation.respond(Reply::rejected(unknown_command_text(invocation.name)));
    }
}

bool TestWindow::wait_loaded()
{
    if (!spin_until([this] { return m_loaded; }))
        return false;
    // A frame callback runs once the page paints; the timer after it lets that frame finish.
    return spin_until([this] {
        // Any other answer, such as an error while a page is being replaced, counts as not ready
        // and is asked again.
        return run_js("await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));\n"
                      "return document.readyState;")
            == "complete";
    });
}

bool TestWindow::open_start_page()
{
    // The mark lives on the old page's global object. The zero timer puts off the navigation so
    // that this script can return its answer first.
    if (run_js("window.beforeStartPage = true; setTimeout(() => location.assign('/'), 0); return true;") != true)
        return false;
    return spin_until([this] { return run_js("return window.beforeStartPage === undefined;") == true; })
        && wait_loaded();
}

nlohmann::json TestWindow::run_js(std::string const& body, nlohmann::json const& arg)
{
    // The argument travels as a string and is parsed in the page, so it needs no quoting, while
    // the body is pasted in as source. A body without a return gives null, because
    // JSON.stringify(undefined) yields no text.
    std::string script = "const input = JSON.parse(argJson);\n"
                         "try {\n"
                         "  const out = await (async (arg) => {\n"
        + body
        + "\n  })(input);\n"
          "  return JSON.stringify(out === undefined ? null : out);\n"
          "} catch (e) {\n"
          "  return JSON.stringify({ thrown: String(e && e.message || e) });\n"
          "}\n";
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "argJson", g_variant_new_string(arg.dump().c_str()));
    JsCall call;
    webkit_web_view_call_async_javascript_function(m_window->view(), script.c_str(), -1, g_variant_builder_end(&args),
        nullptr, nullptr, nullptr, js_finished, &call);
    if (!spin_until([&] { return call.done; }))
        return { { "timeout", true } };
    // Parsing without exceptions: text that is not JSON gives a discarded value, which a test's
    // comparison then rejects.
    return nlohmann::json::parse(call.result, nullptr, false);
}

nlohmann::json TestWindow::invoke(std::string const& cmd, nlohmann::json const& args)
{
    // The await inside the inner try turns a refused command into {ok: false, error} with the
    // error's structure kept; run_js alone would flatten it to text.
    return run_js("const { invoke } = await import('/assets/core-fixture.js');\n"
                  "try { return { ok: true, value: await invoke(arg.cmd, arg.args) }; }\n"
                  "catch (error) { return { ok: false, error }; }",
        { { "cmd", cmd }, { "args", args } });
}

std::vector<std::string> TestWindow::opened()
{
    std::lock_guard lock(m_opened_mutex);
    return m_opened;
}

}
