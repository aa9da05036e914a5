// The first token in the real window (GTK + WebKitGTK on a private Xvfb, the built interface,
// the real commands, the llama-server stand-in as the runtime): from Enter to the first word of
// the reply drawn in the chat page, against the same stream read directly by the same page (a
// fetch of the runtime's chat route, its first piece written into the page and drawn).
//
//   cmake --build build --target bench_window_first_token fake_llama_server fake_cloud
//   taskset -c 0,1 build/bench/bench_window_first_token [PAIRS]
//
// The two run in the page as bench/first_token_page.js has them (the browser's benchmark,
// bench/first_token.mjs, runs the same), in PAIRS pairs (21 unless told), alternating which
// comes first, after one of each to warm up; the two of a pair start at the same moment of a
// frame, the pairs' moments spread over it; every send starts a new chat. Prints the medians,
// the median of the pairs' differences against the goal of +5 ms, and the ratio, with when the
// page had done with Enter and when the first word was in the document.
#include "bench_report.hpp"
#include "support/command_call.hpp"
#include "support/installed_models.hpp"
#include "support/local_peers.hpp"
#include "window/window_bench.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace tavrel;
using namespace tavrel::test;

namespace {

constexpr char const* first_word = "Alpha";
constexpr char const* last_word = "END-OF-REPLY";
constexpr double goal_ms = 5;

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    size_t const n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One measurement as the page gives it, when each of `names` is a number (of milliseconds).
std::optional<json> measurement(json value, std::initializer_list<char const*> names)
{
    for (char const* name : names) {
        if (!value.is_object() || !value.contains(name) || !value[name].is_number()) {
            std::fprintf(stderr, "the page answered %s\n", value.dump().c_str());
            return std::nullopt;
        }
    }
    return value;
}

}

int main(int argc, char** argv)
{
    int const pairs = argc > 1 ? std::atoi(argv[1]) : 21;
    uint16_t const llama_port = free_port();
    std::string const reply
        = std::string(first_word) + " bravo charlie delta echo foxtrot golf hotel india juliet " + last_word;
    setenv("FAKE_LLAMA_REPLY", reply.c_str(), 1);
    // The page's own origin is of the program's scheme, which a fetch reports as it likes.
    setenv("FAKE_LLAMA_ALLOW_ORIGIN", "*", 1);
    PipedChild llama(fake_llama_server_path(),
        { "--model", "/nowhere/stand-in.gguf", "--host", "127.0.0.1", "--port", std::to_string(llama_port),
            "--ctx-size", "2048", "--threads", "1" });
    if (!wait_until_listening(llama_port)) {
        std::fprintf(stderr, "the llama-server stand-in did not start\n");
        return 1;
    }

    BenchWindow bench;
    if (!bench.ready())
        return 1;
    TestWindow& t = bench.window();
    auto configured = call_command(t.state(), "update_config",
        { { "patch", { { "runtime", { { "host", "127.0.0.1" }, { "port", llama_port } } } } } });
    auto const installed = test::insert_installed_model(*t.state()->db,
        { .id = "bench", .local_path = "/nowhere/bench.gguf", .name = "Bench Model", .size_bytes = 1 });
    if (configured.kind != Reply::Kind::Ok || !installed) {
        std::fprintf(stderr, "configuring the runtime or installing the model failed: %s%s\n",
            configured.value.dump().c_str(), configured.text.c_str());
        return 1;
    }
    if (!t.open_start_page()) {
        std::fprintf(stderr, "the start page did not load again\n");
        return 1;
    }
    if (!spin_until([&] {
            return t.run_js("return !!document.querySelector('button[aria-label^=\"Select AI model\"]')"
                            "?.textContent.includes('Bench Model');")
                == true;
        })) {
        std::fprintf(stderr, "the chat page did not offer the model\n");
        return 1;
    }
    std::ifstream script_file(std::string(TAVREL_SOURCE_DIR_FOR_BENCH) + "/bench/first_token_page.js");
    std::stringstream script;
    script << script_file.rdbuf();
    t.run_js(script.str() + "\nreturn true;");

    json const words = { { "url", "http://127.0.0.1:" + std::to_string(llama_port) + "/v1/chat/completions" },
        { "first", first_word }, { "last", last_word } };
    // `pair`: the pair a measurement belongs to, which sets its moment in the frame (none for a warm-up).
    auto with_pair = [&](std::optional<int> pair) {
        json arg = words;
        arg["pair"] = pair ? json(*pair) : json(nullptr);
        return arg;
    };
    auto direct = [&](std::optional<int> pair = {}) {
        return measurement(t.run_js("return await window.__firstToken.direct(arg.url, arg.first, arg.pair);",
                               with_pair(pair)),
            { "took", "inDocument" });
    };
    auto send = [&](std::optional<int> pair = {}) {
        return measurement(t.run_js("return await window.__firstToken.send('Write it', arg.first, arg.last, arg.pair);",
                               with_pair(pair)),
            { "took", "handled", "inDocument" });
    };
    if (!direct() || !send())
        return 1;
    std::vector<double> in_page;
    std::vector<double> fetched;
    std::vector<double> differences;
    std::vector<double> handled;
    std::vector<double> page_in_document;
    std::vector<double> fetch_in_document;
    for (int i = 0; i < pairs; ++i) {
        // Which of the two comes first alternates from pair to pair.
        std::optional<json> fetch;
        if (i % 2 == 0)
            fetch = direct(i);
        auto page = send(i);
        if (i % 2 != 0)
            fetch = direct(i);
        if (!fetch || !page)
            return 1;
        auto const ms = [](json const& measured, char const* name) { return measured[name].get<double>(); };
        in_page.push_back(ms(*page, "took"));
        handled.push_back(ms(*page, "handled"));
        page_in_document.push_back(ms(*page, "inDocument"));
        fetched.push_back(ms(*fetch, "took"));
        fetch_in_document.push_back(ms(*fetch, "inDocument"));
        differences.push_back(in_page.back() - fetched.back());
    }
    double const over = median(differences);
    std::printf("first reply word drawn in the window, %d alternating pairs (medians)\n", pairs);
    std::printf("  chat page, Enter -> drawn:           %.1f ms (%.1f ms to %.1f ms)\n", median(in_page),
        *std::ranges::min_element(in_page), *std::ranges::max_element(in_page));
    std::printf("  fetch of the stream, start -> drawn: %.1f ms (reference)\n", median(fetched));
    std::printf("  the page over the fetch: %+.1f ms (median of the differences), x%.2f; goal +%.0f ms: %s\n", over,
        median(in_page) / median(fetched), goal_ms, over <= goal_ms ? "met" : "not met");
    std::printf("  Enter handled by the page:           %.1f ms after Enter\n", median(handled));
    std::printf("  first word in the document:          %.1f ms (the fetch: %.1f ms)\n", median(page_in_document),
        median(fetch_in_document));
    tavrel::bench::report_extra("first reply word drawn in the window", median(in_page), "ms", "the page's own fetch",
        median(fetched), over, goal_ms);
    return 0;
}
