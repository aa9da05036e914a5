// Streamed chat: time to the first token and total time of send_chat_message (in-process,
// through the dispatcher) against the same stream read directly from the runtime with the
// program's HTTP client, in the same process: both pay the same transport and none pays a
// process start. Runs alternate; medians shown. Two runtimes:
//   - the llama-server stand-in, which sends 2,000 tokens as fast as it can;
//   - the real llama-server (the pinned build of `make runtime-cache`) serving the tests'
//     tiny model, whose replies run to 2,048 tokens.
//
//   build/bench/bench_chat_stream [runs] [stand-in|real]...

#include "bench_report.hpp"
#include "chat/runtime_completion.hpp"
#include "commands/dispatcher.hpp"
#include "runtime/chat_completion_request.hpp"
#include "runtime/runtime_request.hpp"
#include "skills/system_prompt.hpp"
#include "state/app_state.hpp"
#include "support/local_peers.hpp"
#include "support/real_runtime.hpp"
#include "support/test_state.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>

extern char** environ;

using namespace tavrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int stand_in_tokens = 2000;
std::string const MESSAGE = "Stream please";

struct Timing {
    double first_ms = 0;
    double total_ms = 0;
    int tokens = 0;
};

// The build tree: this program lives in its bench/ folder.
fs::path build_dir()
{
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Starts `program` with `args` and `env` (added to this process's), its output dropped, and
// waits until its /health answers 200.
pid_t start_runtime(std::string const& program, std::vector<std::string> args, std::vector<std::string> env,
    uint16_t port)
{
    args.insert(args.begin(), program);
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // Its log would bury the figures.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    auto probe = runtime_request({ "127.0.0.1", port }, "/health", std::nullopt, std::chrono::milliseconds(500));
    for (int i = 0; i < 6000; ++i) {
        auto r = HttpClient::shared().send(probe);
        if (r && r->status == 200)
            break;
        usleep(20'000);
    }
    return pid;
}

// Notes when the first chat-token arrives.
class TimingHandle final : public AppHandle {
public:
    Clock::time_point start;
    std::atomic<bool> seen { false };
    double first_ms = 0;
    int tokens = 0;
    void emit(std::string const& event, nlohmann::ordered_json const&) override
    {
        if (event != "chat-token")
            return;
        if (!seen.exchange(true))
            first_ms = ms_since(start);
        ++tokens;
    }
    void exit(int) override { }
    void restart() override { }
};

Timing run_command(std::shared_ptr<AppState> const& state)
{
    auto app = std::make_shared<TimingHandle>();
    auto done = std::make_shared<std::promise<Reply>>();
    auto reply = done->get_future();
    app->start = Clock::now();
    dispatch(state, app,
        Invocation { "send_chat_message", json { { "message", MESSAGE }, { "modelId", "bench" } },
            [done](Reply r) { done->set_value(std::move(r)); } });
    auto r = reply.get();
    Timing t { app->first_ms, ms_since(app->start), app->tokens };
    if (r.kind != Reply::Kind::Ok)
        std::fprintf(stderr, "command run failed: %s\n", r.value.dump().c_str());
    return t;
}

// The body send_chat_message posts for a new conversation of MESSAGE (no skill pack is
// installed: the default system prompt).
std::string command_body()
{
    nlohmann::json messages = nlohmann::json::array();
    build_system_prompt(MESSAGE, {}, messages);
    messages.push_back(chat_message("user", MESSAGE));
    return streamed_chat_body(std::move(messages), "bench");
}

// The stream read directly; a token is a line whose delta holds text.
Timing run_direct(uint16_t port)
{
    auto request = runtime_request({ "127.0.0.1", port }, RUNTIME_CHAT_COMPLETIONS_PATH, command_body());
    Timing t;
    std::string pending;
    auto start = Clock::now();
    HttpStreamHandlers handlers;
    handlers.on_head = [](long, HttpResponse const&) { return true; };
    handlers.on_data = [&](std::string_view chunk) {
        pending.append(chunk);
        size_t line_end;
        while ((line_end = pending.find('\n')) != std::string::npos) {
            if (pending.compare(0, line_end, "data: [DONE]") != 0
                && std::string_view(pending).substr(0, line_end).find("\"content\":\"") != std::string_view::npos
                && t.tokens++ == 0)
                t.first_ms = ms_since(start);
            pending.erase(0, line_end + 1);
        }
        return true;
    };
    HttpClient client;
    if (auto read = client.stream(request, handlers); !read)
        std::fprintf(stderr, "reading the stream directly failed: %s\n", read.error().message.c_str());
    t.total_ms = ms_since(start);
    return t;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One runtime: the runs in alternation, then the figures.
void compare(std::string const& what, std::shared_ptr<AppState> const& state, uint16_t port, int runs,
    int expected_tokens)
{
    run_command(state); // warm-up: connection, database, page cache
    run_direct(port);
    std::vector<double> cmd_first, cmd_total, direct_first, direct_total;
    int short_runs = 0;
    for (int i = 0; i < runs; ++i) {
        auto c = run_command(state);
        auto d = run_direct(port);
        if (expected_tokens && (c.tokens != expected_tokens || d.tokens != expected_tokens))
            ++short_runs;
        cmd_first.push_back(c.first_ms);
        cmd_total.push_back(c.total_ms);
        direct_first.push_back(d.first_ms);
        direct_total.push_back(d.total_ms);
    }
    if (short_runs)
        std::fprintf(stderr, "%s: %d runs did not read %d tokens\n", what.c_str(), short_runs, expected_tokens);
    std::printf("%s, %d runs (medians)\n", what.c_str(), runs);
    std::printf("%-22s %12s %12s\n", "", "first token", "total");
    std::printf("%-22s %9.2f ms %9.2f ms\n", "send_chat_message", median(cmd_first), median(cmd_total));
    std::printf("%-22s %9.2f ms %9.2f ms\n", "read directly", median(direct_first), median(direct_total));
    bench::report("send_chat_message, " + what + ": first token", median(cmd_first), "ms", "the runtime read directly",
        median(direct_first));
    bench::report("send_chat_message, " + what + ": total", median(cmd_total), "ms", "the runtime read directly",
        median(direct_total));
}

std::shared_ptr<AppState> make_state(fs::path const& home, uint16_t port)
{
    fs::remove_all(home);
    Config config;
    config.runtime.host = "127.0.0.1";
    config.runtime.port = port;
    auto state = test::make_state(home, config, std::string());
    if (!state->db) {
        std::fprintf(stderr, "cannot open the database\n");
        std::exit(1);
    }
    return state;
}

void stop(pid_t pid)
{
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

}

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    std::set<std::string> steps(argv + std::min(argc, 2), argv + argc);
    auto wanted = [&](char const* step) { return steps.empty() || steps.count(step); };
    auto home = build_dir() / "bench-home-chat";

    if (wanted("stand-in")) {
        uint16_t port = test::free_port();
        auto state = make_state(home, port);
        std::string reply;
        for (int i = 0; i < stand_in_tokens; ++i)
            reply += "tok" + std::to_string(i % 10) + " ";
        pid_t runtime = start_runtime(test::fake_llama_server_path(),
            { "--model", "/bench.gguf", "--host", "127.0.0.1", "--port", std::to_string(port), "--ctx-size", "512",
                "--threads", "1" },
            { "FAKE_LLAMA_REPLY=" + reply, "FAKE_LLAMA_TOKENS=" + std::to_string(stand_in_tokens) }, port);
        compare("the stand-in, 2,000 tokens", state, port, runs, stand_in_tokens);
        stop(runtime);
    }
    if (wanted("real")) {
        uint16_t port = test::free_port();
        auto state = make_state(home, port);
        pid_t runtime = start_runtime(test::real_llama_server_path(),
            { "--model", test::tiny_model().string(), "--host", "127.0.0.1", "--port", std::to_string(port),
                "--threads", "1" },
            {}, port);
        compare("the real llama-server, tiny model", state, port, runs, 0);
        stop(runtime);
    }
    fs::remove_all(home);
    return 0;
}
