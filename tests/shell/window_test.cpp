/*
 * Checks the road between page and program on real windows: commands and replies, events,
 * navigation, served files, stored data and exit. Most tests build a TestWindow, wait until its
 * page has loaded, then act through run_js or invoke and poll with spin_until for effects that
 * come later. Where order matters, a later marker event, a gate or a condition variable fixes it,
 * so that the result does not hang on timing. One test leaves the harness aside and runs the shell
 * as a loaded module with its own hooks.
 */
#include "window_harness.hpp"

#include "app/window_module.hpp"
#include "commands/dispatcher.hpp"
#include "util/build_info.hpp"
#include "util/cloud_base.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sqlite3.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace tavrel;
using namespace tavrel::test;
using nlohmann::json;

std::filesystem::path artefact_dir()
{
    // Creating a directory that exists is no error, so each caller may ask for it.
    auto dir = std::filesystem::path(TAVREL_BUILD_DIR) / "test-artifacts";
    std::filesystem::create_directories(dir);
    return dir;
}

// A null surface after done means that the snapshot failed. Otherwise the surface belongs to
// save_screenshot, which destroys it.
struct Snapshot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
};

void snapshot_done(GObject* view, GAsyncResult* result, gpointer data)
{
    auto* shot = static_cast<Snapshot*>(data);
    shot->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    shot->done = true;
}

// Number of distinct colours in the surface (capped).
int colours(cairo_surface_t* surface)
{
    // Cairo wants pending drawing flushed before the pixels are read directly.
    cairo_surface_flush(surface);
    auto* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    std::set<std::uint32_t> seen;
    // Every third pixel of every third row is enough to tell a drawn page from a blank one: 1200
    // by 800 gives at most 400 times 267 samples. The search stops at 16 colours. Rows are found
    // by the stride, since a row may be longer than its pixels.
    for (int y = 0; y < cairo_image_surface_get_height(surface) && seen.size() < 16; y += 3)
        for (int x = 0; x < cairo_image_surface_get_width(surface) && seen.size() < 16; x += 3)
            seen.insert(*reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4));
    return static_cast<int>(seen.size());
}

// Saves what the view shows under build/test-artifacts/; gives its number of colours.
int save_screenshot(TestWindow& t, char const* name)
{
    Snapshot shot;
    webkit_web_view_get_snapshot(t.window().view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
        nullptr, snapshot_done, &shot);
    // Zero colours stands for a failed snapshot, so a caller that polls for more than two simply
    // tries again.
    if (!spin_until([&] { return shot.done; }) || !shot.surface)
        return 0;
    // Each attempt writes over the file, which leaves the last picture for a look after the run.
    cairo_surface_write_to_png(shot.surface, (artefact_dir() / name).c_str());
    int count = colours(shot.surface);
    cairo_surface_destroy(shot.surface);
    return count;
}

TEST(ShellWindow, OpensTavrelAt1200By800WithIconAndDrawsThePage)
{
    TestWindow t;
    ASSERT_TRUE(t.wait_loaded());
    GtkWindow* window = t.window().window();
    EXPECT_STREQ(gtk_window_get_title(window), "Tavrel");
    EXPECT_TRUE(gtk_window_get_resizable(window));
    // The view gets its size from GTK in its own time, not by the time the page has loaded, so the
    // width is waited for. The height comes with the same allocation and needs no wait.
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_allocated_width(GTK_WIDGET(t.window().view())) == 1200; }));
    EXPECT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(t.window().view())), 800);
    GdkPixbuf* icon = gtk_window_get_icon(window);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
    guchar const* px = gdk_pixbuf_get_pixels(icon);
    // Pixbuf bytes run red, green, blue: these are the red and the blue of the icon's top left
    // pixel.
    EXPECT_EQ(px[0], 0x6C);
    EXPECT_EQ(px[2], 0xFC);

    // The text is polled because a module script may set it after the document has finished
    // loading.
    ASSERT_TRUE(spin_until([&] {
        return t.run_js("return document.getElementById('status').textContent;") == "Tavrel ready";
    })) << "module scripts ran with the IPC global present";
    EXPECT_TRUE(spin_until([&] { return save_screenshot(t, "shell-window.png") > 2; })) << "the screenshot is blank";
}

TEST(ShellWindow, CommandsRoundTripFromThePage)
{
    TestWindow t;
    ASSERT_TRUE(t.wait_loaded());
    auto config = t.invoke("get_config");
    ASSERT_EQ(config["ok"], true) << config;
    // Only the shape is checked, because either the canned answer or the program's own command may
    // reply here.
    EXPECT_TRUE(config["value"].is_object()) << config;

    // Whole replies are compared, so a missing or an extra key fails too. The first case shows
    // that names are matched with their case: get_Config is unknown although get_config answers.
    // Errors come in two forms, a plain text for an unknown command and an object with code and
    // message for a failure of the program.
    struct Case {
        char const* cmd;
        json args;
        json expected;
    } const cases[] = {
        { "get_Config", json::object(), { { "ok", false }, { "error", unknown_command_text("get_Config") } } },
        { "no_such_command", json::object(),
            { { "ok", false }, { "error", unknown_command_text("no_such_command") } } },
        { "test_fail", json::object(),
            { { "ok", false },
                { "error", { { "code", "RUNTIME_NOT_RUNNING" }, { "message", "Runtime not running" } } } } },
        { "test_from_worker", { { "x", 1 } }, { { "ok", true }, { "value", { { "x", 1 } } } } },
        { "plugin:app|name", json::object(), { { "ok", true }, { "value", "Tavrel" } } },
        { "plugin:app|version", json::object(), { { "ok", true }, { "value", program_version() } } },
        { "plugin:app|identifier", json::object(), { { "ok", true }, { "value", "com.tavrel.manager" } } },
        { "plugin:resources|close", { { "rid", 3 } }, { { "ok", true }, { "value", nullptr } } },
        { "plugin:menu|new", json::object(),
            { { "ok", false }, { "error", unknown_command_text("plugin:menu|new") } } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(t.invoke(c.cmd, c.args), c.expected) << c.cmd;

    // The wording of these refusals is left open; the test asks only for a text that names the
    // command. The check for a string comes first because get<std::string>() throws on any other
    // kind.
    for (auto const* refused : { "plugin:window|close", "plugin:window|set_title", "plugin:shell|execute",
             "plugin:webview|create_webview_window" }) {
        auto reply = t.invoke(refused);
        EXPECT_EQ(reply["ok"], false) << refused;
        ASSERT_TRUE(reply["error"].is_string()) << reply;
        EXPECT_NE(reply["error"].get<std::string>().find(refused), std::string::npos) << reply;
    }
}

TEST(ShellWindow, RawPayloadAndConcurrentCallsSettleTheirOwnPromises)
{
    TestWindow t;
    ASSERT_TRUE(t.wait_loaded());
    // Bytes instead of an object reach the command without JSON arguments, which test_from_worker
    // answers with "raw".
    auto raw = t.run_js("return await window.__TAVREL_IPC__.invoke('test_from_worker', new Uint8Array([1, 2]));");
    EXPECT_EQ(raw, "raw");
    // Five calls are under way at once, each answered from a thread of its own. Promise.all keeps
    // the order of the calls and not of the replies, so {"n":3} in third place shows that the
    // reply found the third promise.
    auto many
        = t.run_js("const ipc = window.__TAVREL_IPC__;\n"
                   "return await Promise.all([1, 2, 3, 4, 5].map((n) => ipc.invoke('test_from_worker', { n })));");
    EXPECT_EQ(many, json::parse(R"([{"n":1},{"n":2},{"n":3},{"n":4},{"n":5}])"));
    // Not writable means that a plain assignment in the page cannot replace the global.
    EXPECT_EQ(t.run_js("return Object.getOwnPropertyDescriptor(window, '__TAVREL_IPC__').writable;"), false);
    // The page reads the program's version, the cloud base of the run and whether it is the
    // demo from the global.
    EXPECT_EQ(t.run_js("const app = window.__TAVREL_IPC__.app; return [Object.isFrozen(app), app];"),
        json::array({ true,
            json { { "version", program_version() }, { "cloudBaseUrl", cloud_base_url_of_run() },
                { "demo", false } } }));
}

TEST(ShellWindow, EventsReachListenersUntilReleased)
{
    TestWindow t;
    ASSERT_TRUE(t.wait_loaded());
    // The list and the release function are kept on window because each run_js body is a function
    // of its own, whose locals are gone by the next call.
    auto listening = t.run_js("const { listen } = await import('/assets/event-fixture.js');\n"
                              "window.seen = [];\n"
                              "window.release = await listen('model-progress', (e) => window.seen.push(e));\n"
                              "await listen('chat-token', (e) => window.seen.push(e));\n"
                              "return true;");
    ASSERT_EQ(listening, true);
    // The join happens while the main loop stands still, so emit must return without waiting for
    // the main thread.
    std::thread([app = t.app()] {
        app->emit("model-progress", tavrel::json { { "modelId", "m" }, { "percent", 50 } });
    }).join();
    ASSERT_TRUE(spin_until([&] { return t.run_js("return window.seen.length;") == 1; }));
    auto seen = t.run_js("return window.seen[0];");
    EXPECT_EQ(seen["event"], "model-progress");
    EXPECT_EQ(seen["payload"], (json { { "modelId", "m" }, { "percent", 50 } }));

    // The release is awaited before the next event goes out; otherwise the listener might still be
    // registered when it arrives.
    ASSERT_EQ(t.run_js("await window.release(); return true;"), true);
    t.app()->emit("model-progress", tavrel::json { { "percent", 60 } });
    t.app()->emit("chat-token", "</script>\"'\\");
    // Events arrive in the order they were sent: once the later one is in, the released
    // listener would have had the earlier one.
    ASSERT_TRUE(
        spin_until([&] { return t.run_js("return window.seen.some((e) => e.event === 'chat-token');") == true; }));
    // The second payload holds a closing script tag, both kinds of quote and a backslash,
    // characters that would break a script if they were pasted into it unescaped. It must come out
    // unchanged.
    auto all = t.run_js("return window.seen.map((e) => e.payload);");
    EXPECT_EQ(all, json::parse(R"([{"modelId":"m","percent":50},"</script>\"'\\"])"))
        << "a released listener gets nothing";
}

TEST(ShellWindow, EventsSentBeforeAReplyArriveBeforeIt)
{
    TestWindow t;
    ASSERT_TRUE(t.wait_loaded());
    // The listener is in place before the command starts. The slice copies the tokens at the
    // moment of the reply, so a token that came later would be missing from atReply.
    auto seen = t.run_js("const { listen } = await import('/assets/event-fixture.js');\n"
                         "const { invoke } = await import('/assets/core-fixture.js');\n"
                         "const tokens = [];\n"
                         "const release = await listen('chat-token', (e) => tokens.push(e.payload));\n"
                         "const reply = await invoke('test_stream');\n"
                         "const atReply = tokens.slice();\n"
                         "await release();\n"
                         "return { reply, atReply };");
    EXPECT_EQ(seen, json::parse(R"({"reply":"done","atReply":[0,1,2]})"));
}

TEST(ShellWindow, ABurstOfEventsArrivesInOrderInOneTask)
{
    TestWindow t;
    ASSERT_TRUE(t.wait_loaded());
    // Each listener notes the event and queues a microtask that notes its end: a task per
    // event would run each microtask before the next event.
    auto listening = t.run_js(
        "const { listen } = await import('/assets/event-fixture.js');\n"
        "window.log = [];\n"
        "const note = (e) => { window.log.push(e.payload); queueMicrotask(() => window.log.push('end')); };\n"
        "await listen('chat-skill-pack', note);\n"
        "await listen('chat-token', note);\n"
        "return true;");
    ASSERT_EQ(listening, true);
    // Posted from the main thread, all five wait for the same pass of the loop.
    t.app()->emit("chat-skill-pack", "pack");
    for (int i = 0; i < 3; ++i)
        t.app()->emit("chat-token", json(i));
    // Going back to the first event's name checks the order across names, not only within one.
    t.app()->emit("chat-skill-pack", "again");
    ASSERT_TRUE(spin_until([&] { return t.run_js("return window.log.includes('again');") == true; }));
    // With a task for each event the log would begin "pack", "end", 0, "end"; one task for all
    // puts the five payloads first and the five ends after them.
    EXPECT_EQ(t.run_js("return window.log;"), json::parse(R"(["pack",0,1,2,"again","end","end","end","end","end"])"));
}

TEST(ShellWindow, AReplacedPageGetsTheEventsOfItsOwnListenersOnly)
{
    TestWindow t;
    ASSERT_TRUE(t.wait_loaded());
    // Kept as text because it runs twice, once in each page: listeners and window.seen go with the
    // page that made them.
    std::string const listen = "const { listen } = await import('/assets/event-fixture.js');\n"
                               "window.seen = [];\n"
                               "await listen('chat-token', (e) => window.seen.push(e.payload));\n"
                               "return true;";
    ASSERT_EQ(t.run_js(listen), true);
    // The old page's last event, sent as it goes: the new page never sees it.
    t.app()->emit("chat-token", "old");
    t.run_js("location.reload(); return true;");
    // The missing list is what shows that the new page is there, since the harness's loaded flag
    // is still set from the first load.
    ASSERT_TRUE(spin_until([&] { return t.run_js("return window.seen === undefined;") == true; }));
    ASSERT_TRUE(t.wait_loaded());
    ASSERT_EQ(t.run_js(listen), true);
    for (int i = 0; i < 3; ++i)
        t.app()->emit("chat-token", json(i));
    ASSERT_TRUE(spin_until([&] { return t.run_js("return window.seen.length;") == 3; }));
    // The whole list is compared, so an "old" that slipped through would show up in it.
    EXPECT_EQ(t.run_js("return window.seen;"), json::parse("[0,1,2]"));
}

TEST(ShellWindow, OtherOriginsAreRefusedAndOutsideLinksGoToTheDesktop)
{
    TestWindow t;
    ASSERT_TRUE(t.wait_loaded());
    t.run_js("location.href = 'https://example.com/'; return true;");
    EXPECT_EQ(t.navigation_decision("https://example.com/"), false);
    // A refused navigation leaves the address as it was, and the element looked up next shows that
    // the document was not replaced either.
    EXPECT_STREQ(webkit_web_view_get_uri(t.window().view()), "tavrel://localhost/");
    EXPECT_EQ(t.run_js("return document.getElementById('status') !== null;"), true);

    t.run_js("document.getElementById('external').click(); return true;");
    // The address goes to the harness's opener, which records it and reports success.
    ASSERT_TRUE(spin_until([&] { return !t.opened().empty(); }));
    EXPECT_EQ(t.opened(), std::vector<std::string> { "https://example.com/docs" });
    EXPECT_STREQ(webkit_web_view_get_uri(t.window().view()), "tavrel://localhost/");

    auto refused = t.invoke("plugin:shell|open", { { "path", "file:///etc/passwd" } });
    EXPECT_EQ(refused["ok"], false);
    // Still the one address from the click: the refusal came before anything was handed to the
    // desktop.
    EXPECT_EQ(t.opened().size(), 1u);
}

TEST(ShellWindow, ServesEveryAssetWithItsBytesAndType)
{
    TestWindow t;
    ASSERT_TRUE(t.wait_loaded());
    auto const& assets = fixture_assets();
    auto paths = assets.paths();
    // A path without an asset must give the index page with status 200 and not a 404, so that an
    // address known only to the page's own router still opens the interface.
    paths.push_back("/no/such/page");
    for (auto const& path : paths) {
        // The bytes come back as an array of numbers because the result travels as JSON text,
        // which cannot carry arbitrary bytes.
        auto got = t.run_js("const r = await fetch(encodeURI(arg));\n"
                            "const bytes = Array.from(new Uint8Array(await r.arrayBuffer()));\n"
                            "return { status: r.status, type: r.headers.get('content-type'),\n"
                            "  cors: r.headers.get('access-control-allow-origin'),\n"
                            "  csp: r.headers.get('content-security-policy'), bytes };",
            path);
        auto expected = assets.find(path).value_or(*assets.find("/index.html"));
        EXPECT_EQ(got["status"], 200) << path;
        EXPECT_EQ(got["type"], expected.content_type) << path;
        EXPECT_NE(got["cors"], "*") << path;
        EXPECT_TRUE(got["csp"].is_null()) << path;
        std::string bytes;
        // Turns each number from 0 to 255 back into one byte, so files that are not text compare
        // exactly as well.
        for (auto const& b : got["bytes"])
            bytes += static_cast<char>(b.get<int>());
        EXPECT_EQ(bytes, expected.bytes) << path;
    }
    // A thrown fetch and a status other than 200 both count as refused.
    auto other_host = t.run_js("try { const r = await fetch('tavrel://elsewhere/index.html'); return r.status; }\n"
                               "catch (e) { return 'refused'; }");
    EXPECT_NE(other_host, 200) << "only tavrel://localhost serves the files";
}

// The page's local storage as the web engine keeps it on disk: one SQLite file per origin,
// values in UTF-16. Empty while the write has not been committed.
std::string stored_item(std::filesystem::path const& data, std::string const& key)
{
    // The engine names the file after the origin's scheme, host and port, with 0 where the address
    // has no port.
    auto file = data / "localstorage" / "tavrel_localhost_0.localstorage";
    if (!std::filesystem::exists(file))
        return {};
    sqlite3* db = nullptr;
    std::string value;
    // Opened for reading only, so polling never creates or changes the file the engine is about to
    // write.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM ItemTable WHERE key = ?", -1, &stmt, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) == SQLITE_ROW) {
                auto const* bytes = static_cast<unsigned char const*>(sqlite3_column_blob(stmt, 0));
                // Keeps the first byte of each pair, the low one in little-endian UTF-16. The
                // eight bytes 64 00 61 00 72 00 6B 00 become "dark". That is enough for ASCII
                // values; others would lose their high byte.
                for (int i = 0; i + 1 < sqlite3_column_bytes(stmt, 0); i += 2)
                    value += static_cast<char>(bytes[i]);
            }
        }
        // Finalizing a null statement does nothing, so this also holds after a failed prepare.
        sqlite3_finalize(stmt);
    }
    // SQLite normally gives a handle even when opening fails, and it has to be closed in that case
    // too.
    sqlite3_close(db);
    return value;
}

TEST(ShellWindow, BrowserStorageOutlivesTheWindow)
{
    // The directory belongs to the test and not to a window, whose own temporary home would vanish
    // with it between the two.
    TempHome home;
    auto data = home.path() / "webview";
    {
        // The inner scope destroys the first window, so that the wait below begins after it has
        // closed.
        TestWindow t(data);
        ASSERT_TRUE(t.wait_loaded());
        ASSERT_EQ(t.run_js("localStorage.setItem('tavrel-theme', 'dark'); return true;"), true);
    }
    // The engine commits the closed window's storage on a queue of its own; a second window in
    // this same process would otherwise read the file before that commit (a new program start
    // comes after the old one's engine has written it).
    ASSERT_TRUE(spin_until([&] { return stored_item(data, "tavrel-theme") == "dark"; }, std::chrono::seconds(200)));
    TestWindow again(data);
    ASSERT_TRUE(again.wait_loaded());
    EXPECT_EQ(again.run_js("return localStorage.getItem('tavrel-theme');"), "dark");
}

}

namespace {

TEST(ShellWindow, AReplyAfterTheWindowIsGoneIsDropped)
{
    TestWindow t;
    ASSERT_TRUE(t.wait_loaded());
    // The call is started and not awaited: its reply is held back, and waiting for it here would
    // use up the whole time limit.
    EXPECT_EQ(t.run_js("window.__TAVREL_IPC__.invoke('test_held', {}); return true;"), true);
    // Closing comes before the release, so the reply is sure to find no window.
    t.close();
    t.release_held();
    ASSERT_TRUE(spin_until([&] { return t.held_replies_delivered() == 1; })) << "the reply reached the main loop";
    t.app()->emit("model-progress", tavrel::json(1));
    // The handle still has to take events after the window has gone; draining the loop makes the
    // event's task run before the test ends.
    EXPECT_TRUE(drain_main_loop()) << "the event reached the main loop";
}

// The page's command waits for the database, which the test holds; the window meanwhile
// still answers the page. Were the command run on the window's thread, the loop would stop
// in it until the hold gave up, and the hold would report that it was never released.
TEST(ShellWindow, ACommandWaitingOnTheDatabaseDoesNotHoldTheWindow)
{
    TestWindow t;
    ASSERT_TRUE(t.wait_loaded());
    std::mutex mutex;
    std::condition_variable cv;
    // All three flags are shared with the holder thread; the mutex guards them until the join.
    bool holding = false;
    bool released = false;
    bool released_in_time = false;
    std::thread holder([&] {
        t.state()->db->with([&](Connection&) {
            std::unique_lock lock(mutex);
            holding = true;
            cv.notify_all();
            // The wait gives up the mutex but not the database, which stays held until the
            // callback returns. The result is false if 150 seconds pass without a release.
            released_in_time = cv.wait_for(lock, std::chrono::seconds(150), [&] { return released; });
            return 0;
        });
    });
    {
        std::unique_lock lock(mutex);
        // Without this wait the page's command could reach the database before the holder does,
        // and the test would prove nothing.
        cv.wait(lock, [&] { return holding; });
    }
    // The promise is stored and not returned, since an async function that returned it would wait
    // for it.
    EXPECT_EQ(t.run_js("window.conversations = window.__TAVREL_IPC__.invoke('get_conversations', {}); return true;"),
        true);
    // This second command is answered while the first still waits, which is the point of the test.
    EXPECT_EQ(t.invoke("plugin:app|name"), (json { { "ok", true }, { "value", "Tavrel" } }));
    {
        std::lock_guard lock(mutex);
        released = true;
        cv.notify_all();
    }
    // The join comes before released_in_time is read, because the holder thread writes it.
    holder.join();
    EXPECT_TRUE(released_in_time) << "the window's loop waited for the database";
    // The stored promise now settles. The temporary home is new, so the list of conversations is
    // empty.
    EXPECT_EQ(t.run_js("return await window.conversations;"), json::array());
}

TEST(ShellWindow, ExitEndsTheLoopWithItsStatusFromAnyThread)
{
    int quits = 0;
    int stops = 0;
    // The handle stands alone here, with no window attached. Its callbacks count the requests to
    // quit and to stop the runtime.
    auto app = std::make_shared<WindowAppHandle>([&] { ++quits; }, [&] { ++stops; }, [] {});
    std::thread([app] { app->exit(3); }).join();
    // The request came from a thread that has already ended, and the main loop is run until its
    // effect shows. The quit callback takes no argument, so the status is read from the handle.
    ASSERT_TRUE(spin_until([&] { return quits == 1; }));
    EXPECT_EQ(app->exit_status(), 3);
    app->run_on_exit();
    // The second call must do nothing, whatever path leads to it.
    app->run_on_exit();
    EXPECT_EQ(stops, 1) << "the runtime is stopped once";
}

TEST(ShellWindow, TheBuiltFrontEndLoadsWithItsBridge)
{
    // The empty path makes the harness choose a directory in its temporary home.
    TestWindow t({}, tavrel::embedded_assets());
    ASSERT_TRUE(t.wait_loaded());
    EXPECT_EQ(t.run_js("return '__TAVREL_IPC__' in window;"), true);
    // An element with the id alone proves nothing, as it may stand empty in the HTML; a child
    // inside it shows that the script has rendered.
    ASSERT_TRUE(spin_until([&] {
        return t.run_js("const r = document.getElementById('root'); return !!r && r.childElementCount > 0;") == true;
    })) << "the interface rendered into #root";
    auto scripts = t.run_js("return Array.from(document.querySelectorAll('script[type=module]')).map((s) => s.src);");
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(scripts.empty()) << scripts;
    for (auto const& src : scripts)
        EXPECT_TRUE(src.get<std::string>().starts_with("tavrel://localhost/assets/index-")) << src;
    EXPECT_EQ(t.run_js("return await window.__TAVREL_IPC__.invoke('plugin:app|name', {});"), "Tavrel");
    EXPECT_TRUE(spin_until([&] { return save_screenshot(t, "shell-frontend.png") > 2; })) << "the screenshot is blank";
}

}

namespace {

// The program's road to the window: tavrel-shell.so loaded at run time, commands and the
// application handle across its C boundary.
TEST(WindowModule, RunsTheSetupHookDispatchesThePageAndEndsWithTheExitStatus)
{
    TempHome home;
    int setups = 0;
    int stops = 0;
    std::mutex mutex;
    std::vector<std::string> calls;
    WindowHooks hooks;
    hooks.data_dir = home.path() / "webview";
    // Runs once, before the page can listen, so an event sent this early must do no harm.
    hooks.setup = [&](std::shared_ptr<AppHandle> const& app) {
        ++setups;
        app->emit("model-progress", json { { "bytes", 1 } }); // no listener yet: dropped
    };
    // The interface's first command (the session check of the sign-in guard) gets an answer,
    // then a worker thread ends the program.
    hooks.dispatch = [&](std::shared_ptr<AppHandle> const& app, Invocation invocation) {
        {
            std::lock_guard lock(mutex);
            calls.push_back(invocation.name);
        }
        invocation.respond(Reply::ok(nullptr));
        // The thread has its own copy of the handle, which keeps it alive. The page may send more
        // commands before the loop ends; each asks for the same status, so the result does not
        // depend on which comes first.
        std::thread([app] { app->exit(7); }).detach();
    };
    hooks.on_exit = [&] { ++stops; };
    // Blocks until the loop has ended, which is why the hooks may refer to this test's local
    // variables.
    EXPECT_EQ(run_window_module(TAVREL_SHELL_MODULE, std::move(hooks)), 7);
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(stops, 1);
    // The names are read under the same lock that the dispatch hook takes when it adds them.
    std::lock_guard lock(mutex);
    EXPECT_FALSE(calls.empty()) << "a command of the page reached the program";
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / "webview"))
        << "the web view keeps its data where it is told";
}

}

namespace {

TEST(ShellWindow, ContentOfAnotherOriginIsNeverShown)
{
    TestWindow t;
    ASSERT_TRUE(t.wait_loaded());
    // One at a time: a second load would cut the first short.
    webkit_web_view_load_html(t.window().view(), "<html><body>elsewhere</body></html>", "https://evil.example/");
    // The decision is recorded under the base address given with the HTML, although nothing is
    // fetched from there.
    EXPECT_EQ(t.navigation_decision("https://evil.example/"), false);
    EXPECT_STREQ(webkit_web_view_get_uri(t.window().view()), "tavrel://localhost/");
    // A local file is the second way in: it too is refused when the program itself asks for it.
    webkit_web_view_load_uri(t.window().view(), "file:///etc/hostname");
    EXPECT_EQ(t.navigation_decision("file:///etc/hostname"), false);
    EXPECT_STREQ(webkit_web_view_get_uri(t.window().view()), "tavrel://localhost/");
    // The first page's element is still there, so neither attempt replaced the document.
    EXPECT_EQ(t.run_js("return document.getElementById('status') !== null;"), true);
}

TEST(ShellWindow, RightClickOffersNoBrowserMenu)
{
    // The menu takes over the floating reference of each new item; the menu itself belongs to the
    // caller, who must release it.
    auto menu_of = [](std::initializer_list<WebKitContextMenuAction> actions) {
        WebKitContextMenu* menu = webkit_context_menu_new();
        for (auto action : actions)
            webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
        return menu;
    };
    TestWindow t;
    // The page's own menu: the window's handler swallows it, nothing is shown.
    WebKitContextMenu* page = menu_of({ WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD });
    GdkEvent* click = gdk_event_new(GDK_BUTTON_PRESS);
    // A result for the plain document, neither a link nor a text field, is what a click on an
    // empty part of the page gives.
    auto* hit = WEBKIT_HIT_TEST_RESULT(
        g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context", WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT, nullptr));
    gboolean handled = FALSE;
    // The signal is sent by hand in place of a real click. TRUE from a handler tells WebKit not to
    // show its menu.
    g_signal_emit_by_name(t.window().view(), "context-menu", page, click, hit, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(webkit_context_menu_get_n_items(page), 0u);
    g_object_unref(hit);
    gdk_event_free(click);
    g_object_unref(page);

    // A text field's menu keeps its editing entries and loses the rest.
    WebKitContextMenu* field
        = menu_of({ WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
            WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW });
    // The function is called directly this time. FALSE goes with a menu that still has entries to
    // show.
    EXPECT_FALSE(trim_context_menu(field));
    std::vector<WebKitContextMenuAction> left;
    // The list belongs to the menu, so it is not freed here and must be read before the menu is
    // released.
    for (GList* at = webkit_context_menu_get_items(field); at; at = at->next)
        left.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(at->data)));
    EXPECT_EQ(left,
        (std::vector { WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
            WEBKIT_CONTEXT_MENU_ACTION_PASTE }));
    g_object_unref(field);
}

}
