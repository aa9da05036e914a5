// Streamed chat: time to the first token and total time of send_chat_message (in-process,
// through the dispatcher) against curl reading the same stream from the llama-server
// stand-in, which sends 2,000 tokens as fast as it can. Runs are interleaved; medians shown.
//
//   build/bench/bench_chat_stream [runs]

#include "commands/dispatcher.hpp"
#include "runtime/runtime_request.hpp"
#include "state/app_state.hpp"
#include "support/local_peers.hpp"
#include "support/test_state.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

extern char** environ;

using namespace tavrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int token_count = 2000;

struct Timing {
    double first_ms = 0;
    double total_ms = 0;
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

pid_t start_fake(uint16_t port)
{
    std::string reply;
    for (int i = 0; i < token_count; ++i)
        reply += "tok" + std::to_string(i % 10) + " ";
    std::string program = (build_dir() / "fakes/fake_llama_server").string();
    std::vector<std::string> args { program, "--model", "/bench.gguf", "--host", "127.0.0.1", "--port",
        std::to_string(port), "--ctx-size", "512", "--threads", "1" };
    std::vector<std::string> env { "FAKE_LLAMA_REPLY=" + reply, "FAKE_LLAMA_TOKENS=" + std::to_string(token_count) };
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
    auto probe = runtime_request({ "127.0.0.1", port }, "/health", std::nullopt, std::chrono::milliseconds(500));
    for (int i = 0; i < 500; ++i) {
        auto r = HttpClient::shared().send(probe);
        if (r && r->status == 200)
            break;
        usleep(10'000);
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
        Invocation { "send_chat_message", json { { "message", "Stream please" }, { "modelId", "bench" } },
            [done](Reply r) { done->set_value(std::move(r)); } });
    auto r = reply.get();
    Timing t { app->first_ms, ms_since(app->start) };
    if (r.kind != Reply::Kind::Ok || app->tokens != token_count)
        std::fprintf(stderr, "command run failed: %s (%d tokens)\n", r.value.dump().c_str(), app->tokens);
    return t;
}

Timing run_curl(uint16_t port)
{
    std::string body
        = R"({"max_tokens":2048,"messages":[{"content":"Stream please","role":"user"}],"model":"bench","stream":true})";
    std::string command = "curl -sN --noproxy '*' -H 'Content-Type: application/json' -d '" + body
        + "' http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
    auto start = Clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    Timing t;
    char line[4096];
    int tokens = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        if (std::string_view(line).find("\"content\"") == std::string_view::npos)
            continue;
        if (tokens++ == 0)
            t.first_ms = ms_since(start);
    }
    ::pclose(pipe);
    t.total_ms = ms_since(start);
    if (tokens != token_count)
        std::fprintf(stderr, "curl read %d tokens\n", tokens);
    return t;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    auto home = build_dir() / "bench-home-chat";
    fs::remove_all(home);
    uint16_t port = test::free_port();
    Config config;
    config.runtime.host = "127.0.0.1";
    config.runtime.port = port;
    auto state = test::make_state(home, config, std::string());
    if (!state->db) {
        std::fprintf(stderr, "cannot open the database\n");
        return 1;
    }
    pid_t fake = start_fake(port);

    run_command(state); // warm-up: connection, database, page cache
    run_curl(port);
    std::vector<double> cmd_first, cmd_total, curl_first, curl_total;
    for (int i = 0; i < runs; ++i) {
        auto c = run_command(state);
        auto p = run_curl(port);
        cmd_first.push_back(c.first_ms);
        cmd_total.push_back(c.total_ms);
        curl_first.push_back(p.first_ms);
        curl_total.push_back(p.total_ms);
    }
    ::kill(fake, SIGTERM);
    ::waitpid(fake, nullptr, 0);
    fs::remove_all(home);

    std::printf("%d tokens, %d runs (medians)\n", token_count, runs);
    std::printf("%-22s %12s %12s\n", "", "first token", "total");
    std::printf("%-22s %9.2f ms %9.2f ms\n", "send_chat_message", median(cmd_first), median(cmd_total));
    std::printf("%-22s %9.2f ms %9.2f ms\n", "curl", median(curl_first), median(curl_total));
    std::printf("%-22s %11.2fx %11.2fx\n", "ratio", median(cmd_first) / median(curl_first),
        median(cmd_total) / median(curl_total));
    return 0;
}
