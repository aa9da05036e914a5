// Manager API figures, measured against the llama-server stand-in (build/fakes):
//   1. GET /v1/status with wrk at 1, 16 and 64 connections: requests per second, p99;
//   2. p99 of GET /v1/status while 32 POST /v1/chat streams are open;
//   3. relay cost: a 2,000-token reply read through POST /v1/chat and read from the
//      stand-in directly, in the same run: time to first token and total time.
// Run from the build directory: ./bench/bench_api_server (needs wrk on PATH).

#include "api/api_server.hpp"
#include "api/routes/runtime_peer.hpp"
#include "config/config.hpp"
#include "core/http.hpp"
#include "runtime/runtime_slot.hpp"
#include "state/app_state.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tavrel;
using Clock = std::chrono::steady_clock;

namespace {

uint16_t free_port()
{
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t length = sizeof(addr);
    getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &length);
    close(sock);
    return ntohs(addr.sin_port);
}

std::string run(std::string const& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buffer {};
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

// "Requests/sec:   1234.5" and the "99%" latency line of wrk --latency.
std::string wrk_summary(std::string const& output)
{
    auto field = [&](std::string const& key) {
        auto at = output.find(key);
        if (at == std::string::npos)
            return std::string("?");
        auto end = output.find('\n', at);
        auto value = output.substr(at + key.size(), end - at - key.size());
        value.erase(0, value.find_first_not_of(" \t"));
        return value;
    };
    return field("Requests/sec:") + " req/s, p99 " + field("99%");
}

std::string wrk_status(uint16_t port, int connections, int seconds)
{
    int threads = std::min(connections, 4);
    return run("wrk -t" + std::to_string(threads) + " -c" + std::to_string(connections) + " -d" + std::to_string(seconds)
        + "s --latency http://127.0.0.1:" + std::to_string(port) + "/v1/status 2>&1");
}

HttpRequest post_json(std::string url, std::string body)
{
    return runtime_post(std::move(url), std::move(body));
}

struct StreamTiming {
    double first_token_ms = 0;
    double total_ms = 0;
    size_t bytes = 0;
};

// Reads one streamed reply; the first token is the first chunk holding `marker`.
StreamTiming time_stream(HttpRequest const& request, std::string const& marker)
{
    StreamTiming timing;
    auto start = Clock::now();
    bool seen = false;
    std::string tail;
    HttpStreamHandlers handlers;
    handlers.on_head = [](long, HttpResponse const&) { return true; };
    handlers.on_data = [&](std::string_view chunk) {
        timing.bytes += chunk.size();
        if (!seen) {
            tail.append(chunk);
            if (tail.find(marker) != std::string::npos) {
                seen = true;
                timing.first_token_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
        }
        return true;
    };
    HttpClient client;
    client.stream(request, handlers);
    timing.total_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return timing;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

class Bench {
public:
    Bench()
    {
        m_home = std::filesystem::path(TAVREL_BUILD_DIR_FOR_BENCH) / "bench-home";
        std::filesystem::remove_all(m_home);
        auto paths = DataPaths::under(m_home);
        if (!create_data_dirs_at(paths))
            std::exit(1);
        Config config;
        config.runtime.host = "127.0.0.1";
        config.runtime.port = free_port();
        config.runtime.binary_path = std::string(TAVREL_BUILD_DIR_FOR_BENCH) + "/fakes/fake_llama_server";
        config.active_model_id = "bench";
        m_state = std::make_shared<AppState>(paths, *DatabaseHandle::open(paths.db_file), config, std::nullopt);
        auto model = paths.models_dir / "bench.gguf";
        std::system(("echo GGUF > " + model.string()).c_str());
        m_state->db->with([&](Connection& c) {
            return c.execute("INSERT INTO installed_models (id, name, version, filename, local_path, size_bytes, installed_at) "
                             "VALUES ('bench', 'bench', '1', 'bench.gguf', ?1, 5, '2026-01-01T00:00:00Z')",
                model.string());
        });
        m_server = std::move(*ApiServer::bind(m_state, 0));
        m_server->start();
    }

    ~Bench()
    {
        m_server->stop();
        stop_runtime_child(*m_state);
        std::filesystem::remove_all(m_home);
    }

    std::string api(std::string const& path) const { return "http://127.0.0.1:" + std::to_string(m_server->port()) + path; }
    uint16_t port() const { return m_server->port(); }
    uint16_t runtime_port() const { return m_state->config_snapshot().runtime.port; }

    // (Re)starts the stand-in with the given behaviour.
    void start_runtime(std::vector<std::pair<char const*, std::string>> const& env)
    {
        HttpClient::shared().send(post_json(api("/v1/runtime/stop"), ""));
        for (auto const& [name, value] : env)
            setenv(name, value.c_str(), 1);
        auto reply = HttpClient::shared().send(post_json(api("/v1/runtime/start"), ""));
        if (!reply || reply->body.find("\"running\"") == std::string::npos) {
            std::cerr << "the stand-in did not start: " << (reply ? reply->body : reply.error().message) << "\n";
            std::exit(1);
        }
    }

private:
    std::filesystem::path m_home;
    std::shared_ptr<AppState> m_state;
    std::unique_ptr<ApiServer> m_server;
};

void status_throughput(Bench& bench)
{
    for (int connections : { 1, 16, 64 })
    {
        auto output = wrk_status(bench.port(), connections, 5);
        std::cout << "GET /v1/status, " << connections << " connection(s): " << wrk_summary(output) << "\n";
        if (std::getenv("BENCH_VERBOSE"))
            std::cout << output << run("curl -s -m 2 -w ' %{http_code}\\n' " + bench.api("/v1/status") + " 2>&1");
    }
}

void status_beside_streams(Bench& bench)
{
    bench.start_runtime({ { "FAKE_LLAMA_TOKENS", "1500" }, { "FAKE_LLAMA_TOKEN_DELAY_MS", "10" } });
    std::atomic<int> open { 0 };
    std::vector<std::thread> streams;
    for (int i = 0; i < 32; ++i)
        streams.emplace_back([&] {
            ++open;
            HttpClient client;
            client.send(post_json(bench.api("/v1/chat"), R"({"messages":[{"role":"user","content":"hi"}]})"));
            --open;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (std::getenv("BENCH_VERBOSE"))
        std::cout << run("curl -s -m 2 -w ' %{http_code} %{time_total}\\n' " + bench.api("/v1/status") + " 2>&1; ss -ltn | head -20");
    auto output = wrk_status(bench.port(), 16, 5);
    if (std::getenv("BENCH_VERBOSE"))
        std::cout << output;
    std::cout << "GET /v1/status, 16 connections, beside " << open.load() << " open /v1/chat streams: " << wrk_summary(output)
              << "\n";
    HttpClient::shared().send(post_json(bench.api("/v1/runtime/stop"), ""));
    for (auto& t : streams)
        t.join();
}

void relay_cost(Bench& bench, std::string const& delay_ms, int rounds)
{
    std::string reply;
    for (int i = 0; i < 2000; ++i)
        reply += "tok ";
    bench.start_runtime({ { "FAKE_LLAMA_TOKENS", "2000" }, { "FAKE_LLAMA_TOKEN_DELAY_MS", delay_ms }, { "FAKE_LLAMA_REPLY", reply } });
    auto direct_request = post_json("http://127.0.0.1:" + std::to_string(bench.runtime_port()) + "/v1/chat/completions",
        R"({"max_tokens":2048,"messages":[{"content":"hi","role":"user"}],"model":"bench","stream":true})");
    auto api_request = post_json(bench.api("/v1/chat"), R"({"messages":[{"role":"user","content":"hi"}]})");
    std::vector<double> direct_first, direct_total, api_first, api_total;
    for (int round = 0; round < rounds; ++round) {
        auto direct = time_stream(direct_request, "\"content\"");
        auto relayed = time_stream(api_request, "\"token\"");
        direct_first.push_back(direct.first_token_ms);
        direct_total.push_back(direct.total_ms);
        api_first.push_back(relayed.first_token_ms);
        api_total.push_back(relayed.total_ms);
    }
    std::printf("2,000-token stream, %s ms between events, median of %d: direct first token %.2f ms, total %.2f ms; "
                "through /v1/chat first token %.2f ms, total %.2f ms (ratio %.3f / %.3f)\n",
        delay_ms.c_str(), rounds, median(direct_first), median(direct_total), median(api_first), median(api_total),
        median(api_first) / median(direct_first), median(api_total) / median(direct_total));
}

}

int main()
{
    Bench bench;
    if (!std::getenv("BENCH_SKIP_THROUGHPUT"))
        status_throughput(bench);
    status_beside_streams(bench);
    relay_cost(bench, "0", 9);
    relay_cost(bench, "1", 3);
    return 0;
}
