// A long stored conversation in the real window (GTK + WebKitGTK on a private Xvfb), with the
// built interface and the real commands: opening it from Recent Chats and switching the theme
// with it open. WebKit has no long-task entries, so the page's longest stall is read as the
// longest gap between two animation frames.
//
//   cmake --build build --target bench_window_long_conversation
//   build/bench/bench_window_long_conversation [MESSAGES]
//
// Prints, for the opening, the time from the click to the first and to the last message drawn
// and the longest frame gap; for the theme, the longest frame gap while it switches to dark and
// back. The cloud stand-in (build/fakes/fake_cloud) signs the user in.
#include "bench_report.hpp"
#include "support/installed_models.hpp"
#include "window/window_bench.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Gives the Markdown of one assistant message. The loop in store_conversation calls it with odd
// indexes only, so the multiples of three it meets are 3, 9, 15 and so on: every third answer
// carries a code block, which is 167 of the 500 answers in a run of 1000 messages.
std::string answer(int i)
{
    std::string text = "Here is how step " + std::to_string(i)
        + " works: the reader takes each line, checks it with `validate(line)` and keeps the **valid** ones.\n\n"
          "It then writes a short summary of what it kept, so the next step starts from clean input.\n\n"
          "- first, the lines are read\n- then each one is checked\n- last, the summary is written\n\n";
    if (i % 3 == 0) {
        text += "```python\n";
        // The 14 lines cycle through a def line, a body line and a return line; names carry the
        // message and line index, so the blocks differ from one another.
        for (int line = 0; line < 14; ++line)
            text += line % 3 == 0 ? "def step_" + std::to_string(i) + "_" + std::to_string(line)
                    + "(value, limit=" + std::to_string(line) + "):\n"
                : line % 3 == 1 ? "    total = compute(\"item_" + std::to_string(line) + "\", value) + 1.5\n"
                                : "    return total\n";
        text += "```\n\n";
    }
    return text + "That is all this step needs; ask again if a part is unclear.";
}

// Writes the conversation through its own SQLite connection instead of the window's. The ok flag
// runs through the steps, so the first failure skips what follows, while the statement and the
// connection are still released.
bool store_conversation(std::filesystem::path const& db_path, int count)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK)
        return false;
    // One transaction around all inserts spares a commit per message. After a failure COMMIT is
    // not run, and closing the connection rolls the transaction back, so no half conversation
    // stays behind.
    bool ok = sqlite3_exec(db,
                  "BEGIN;"
                  "INSERT INTO conversations (id, title, model_id) VALUES ('long', 'The long conversation', 'bench');",
                  nullptr, nullptr, nullptr)
        == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    // The fourth value is the message's index, used as seconds after the start of 2030: message 75
    // gets 2030-01-01T00:01:15Z. Each message thus has its own time, in the order of insertion.
    ok = ok
        && sqlite3_prepare_v2(db,
               "INSERT INTO messages (id, conversation_id, role, content, model_id, timestamp) VALUES (?, 'long', ?, ?, "
               "'bench', strftime('%Y-%m-%dT%H:%M:%SZ', '2030-01-01', '+' || ? || ' seconds'))",
               -1, &insert, nullptr)
            == SQLITE_OK;
    for (int i = 0; ok && i < count; ++i) {
        std::string const id = "m" + std::to_string(i);
        // Even indexes are questions and odd ones answers: index 4 is "Question 3" about step 4,
        // and index 5 the answer that follows it.
        bool const user = i % 2 == 0;
        std::string const content = user ? "Question " + std::to_string(i / 2 + 1) + ": how does step "
                + std::to_string(i) + " of the pipeline work?"
                                         : answer(i);
        // A reset keeps the bindings, but id and content die with each pass, so SQLite is told to
        // copy them. The role is a string literal and needs no copy.
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, user ? "user" : "assistant", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, content.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 4, i);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    // Finalizing must come before sqlite3_close, which refuses to close a connection that still
    // has a statement. A null statement, left by an earlier failure, is allowed here.
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// In the page: records the gap between animation frames from now on.
char const* const WATCH_FRAMES = R"js(
window.__gaps = [];
let last = performance.now();
const frame = (now) => { window.__gaps.push(now - last); last = now; window.__frame = requestAnimationFrame(frame); };
window.__frame = requestAnimationFrame(frame);
return true;
)js";

// Stops the frame loop before reading the gaps. The leading 0 gives an empty list the result 0
// instead of minus infinity.
char const* const LONGEST_GAP = "cancelAnimationFrame(window.__frame); return Math.max(0, ...window.__gaps);";

}

int main(int argc, char** argv)
{
    int const count = argc > 1 ? std::atoi(argv[1]) : 1000;
    BenchWindow bench;
    if (!bench.ready())
        return 1;
    TestWindow& t = bench.window();
    // The id is the model_id that store_conversation writes, so the stored rows name an installed
    // model.
    auto const installed = test::insert_installed_model(*t.state()->db,
        { .id = "bench", .local_path = "/nowhere/bench.gguf", .name = "Bench Model", .size_bytes = 1 });
    if (!installed || !store_conversation(t.state()->data_paths.db_file, count)) {
        std::fprintf(stderr, "storing the conversation failed\n");
        return 1;
    }
    // The page was loaded before the rows existed, so it is loaded again to list the new
    // conversation.
    if (!t.open_start_page()) {
        std::fprintf(stderr, "the start page did not load again\n");
        return 1;
    }
    // JavaScript text used twice: to poll until the first button of the list exists, and then to
    // click it.
    auto const row = "document.querySelector('nav[aria-label=\"Recent Chats\"] button')";
    if (!spin_until([&] { return t.run_js(std::string("return !!") + row + ";") == true; })) {
        std::fprintf(stderr, "Recent Chats did not show\n");
        return 1;
    }

    // Recording has to start before the click, or a stall caused by the click itself would be
    // missed.
    t.run_js(WATCH_FRAMES);
    // All times come from the page's own clock. The list items are counted once per frame until
    // the stored number is reached, so a time is exact to about one frame. The extra second at the
    // end keeps recording while late work settles; it is not part of the two times.
    auto opened = t.run_js(std::string("const clicked = performance.now();") + row + R"js(.click();
const items = () => document.querySelectorAll('[aria-label="Chat messages"] [role=listitem]').length;
const at = (n) => new Promise((done) => { const look = () => (items() >= n ? done(performance.now()) : requestAnimationFrame(look)); look(); });
const first = await at(1);
const last = await at(arg);
await new Promise((done) => setTimeout(done, 1000));
return { first: first - clicked, last: last - clicked };
)js",
        count);
    auto open_gap = t.run_js(LONGEST_GAP);
    std::printf("open: %d stored messages\n", count);
    std::printf("  first message drawn after %.1f ms, last after %.1f ms\n", opened.value("first", 0.0),
        opened.value("last", 0.0));
    std::printf("  longest frame gap %.1f ms\n", open_gap.is_number() ? open_gap.get<double>() : 0.0);
    auto what = "window, " + std::to_string(count) + " stored messages: ";
    bench::report_alone(what + "opened, the last drawn after", opened.value("last", 0.0), "ms");
    bench::report_alone(what + "opened, longest frame gap", open_gap.is_number() ? open_gap.get<double>() : 0.0, "ms");

    // Empties the list, so gaps from the opening do not count for the theme. The first loop has
    // already been cancelled by LONGEST_GAP; otherwise two loops would feed the same list.
    t.run_js(WATCH_FRAMES);
    // After each click two frames are awaited: the first callback still runs before the change is
    // painted, the second after that frame, so dark is drawn before light is chosen.
    t.run_js(R"js(
document.querySelector('button[aria-haspopup="menu"]').click();
await new Promise((done) => requestAnimationFrame(done));
for (const title of ['Dark', 'Light']) {
  document.querySelector(`[role=menu] button[title="${title}"]`).click();
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
}
await new Promise((done) => setTimeout(done, 500));
return true;
)js");
    auto theme_gap = t.run_js(LONGEST_GAP);
    std::printf("theme: switched to dark and back with %d messages open\n", count);
    std::printf("  longest frame gap %.1f ms\n", theme_gap.is_number() ? theme_gap.get<double>() : 0.0);
    bench::report_alone(what + "theme switched, longest frame gap",
        theme_gap.is_number() ? theme_gap.get<double>() : 0.0, "ms");
    return 0;
}
