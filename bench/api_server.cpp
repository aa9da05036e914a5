// Manager API figures, measured against the llama-server stand-in (build/fakes) and, for
// the relay, against the real llama-server too. The server (this process) runs on the
// processors of BENCH_CPUS (unless set, the first two it may run on), wrk on the others:
//   1. GET /v1/status with wrk at 1, 16 and 64 connections: requests per second, p99 and
//      the server's processor time a request (transport, kernel and handler together), in
//      alternation with Debian's nginx-light (2 workers on the same processors, `return
//      200` with the same body; bench/nginx_reference.sh starts it), medians and ratios;
//   2. the status reply's own work (the runtime status, configuration and the two
//      subscription reads from the database), measured apart by calling the handler;
//   3. p99 of GET /v1/status while 32 POST /v1/chat streams are open;
//   4. relay cost: a 2,048-token reply read through POST /v1/chat and read from the
//      stand-in directly, in alternation: time to first token and total time, at 0 and
//      1 ms between events, and the usage count's commit that the route makes before its
//      last event, timed apart;
//   5. a good GET /v1/status on a new connection, every 50 ms for 30 s, while 1,100 slow
//      clients each send one header line every 2 s (a client cut off at the header
//      deadline connects again at once): median, p99 and worst latency;
//   6. the relay cost of step 4 against the real llama-server (the pinned build of `make
//      runtime-cache`, serving the tests' tiny model), whose replies run to 2,048 tokens:
//      31 pairs, the first token held against a goal of at most 1 ms over the direct one.
// Run from the build directory: ./bench/bench_api_server [status|handler|streams|relay|slow|relay-real]...
// (no argument: every step; steps 1 and 2 need wrk on PATH; set BENCH_NO_NGINX to leave
// nginx out, BENCH_ROUNDS for the rounds of step 1).

#include "api/api_server.hpp"
#include "api/api_routes.hpp"
#include "bench_report.hpp"
#include "chat/runtime_completion.hpp"
#include "config/config.hpp"
#include "core/http.hpp"
#include "db/subscription_records.hpp"
#include "runtime/chat_completion_request.hpp"
#include "runtime/runtime_request.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "skills/system_prompt.hpp"
#include "state/app_state.hpp"
#include "support/installed_models.hpp"
#include "support/local_peers.hpp"
#include "support/real_runtime.hpp"
#include "support/test_state.hpp"

#include <dirent.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tavrel;
using Clock = std::chrono::steady_clock;

namespace {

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

// A wrk latency such as "812.00us", "1.20ms" or "2.01s" in milliseconds.
double wrk_ms(std::string const& text)
{
    double value = std::atof(text.c_str());
    if (text.find("us") != std::string::npos)
        return value / 1000;
    if (text.find("ms") != std::string::npos)
        return value;
    return value * 1000;
}

struct WrkFigures {
    double requests_per_second = 0;
    double p99_ms = 0;
    double requests = 0;
};

WrkFigures wrk_figures(std::string const& output)
{
    WrkFigures figures;
    if (auto at = output.find("Requests/sec:"); at != std::string::npos)
        figures.requests_per_second = std::atof(output.c_str() + at + 13);
    if (auto at = output.find(" requests in "); at != std::string::npos)
        figures.requests = std::atof(output.c_str() + output.rfind('\n', at) + 1);
    if (auto at = output.find(" 99%"); at != std::string::npos) {
        auto value = output.substr(at + 4, output.find('\n', at) - at - 4);
        value.erase(0, value.find_first_not_of(" \t"));
        figures.p99_ms = wrk_ms(value);
    }
    return figures;
}

// How wrk is started: in a session of its own, on the processors that BENCH_CPUS leaves to
// it ("setsid -w taskset -c LIST ").
std::string& wrk_pinning()
{
    static std::string pinning;
    return pinning;
}

// The server in a session of its own, as nginx (a daemon) is: with the kernel's autogroups,
// the scheduler shares processor time between sessions first, so a server in the session
// of wrk or of a build on the same machine would get less than nginx does. A process that
// leads its group cannot begin a session: it goes on in a child.
void own_session()
{
    if (setsid() >= 0)
        return;
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        setsid();
        return;
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// The processors this process may run on (its affinity mask), lowest first.
std::vector<int> allowed_cpus()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof mask, &mask) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mask))
            cpus.push_back(cpu);
    return cpus;
}

// Pins this process (the server and every thread it starts) to BENCH_CPUS, the first two
// processors of its affinity mask unless set ("" leaves it unpinned), and leaves the mask's
// other processors to wrk (the same two when there are no others), which runs in a session
// of its own too. Under `taskset -c 6,7` everything stays on processors 6 and 7.
void pin_server()
{
    own_session();
    wrk_pinning() = "setsid -w ";
    auto allowed = allowed_cpus();
    std::set<int> server;
    if (char const* wanted = std::getenv("BENCH_CPUS")) {
        std::stringstream items(wanted);
        for (std::string item; std::getline(items, item, ',');)
            if (!item.empty())
                server.insert(std::atoi(item.c_str()));
        if (server.empty())
            return;
    } else {
        for (size_t i = 0; i < allowed.size() && i < 2; ++i)
            server.insert(allowed[i]);
    }
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::string list;
    for (int cpu : server) {
        CPU_SET(cpu, &mask);
        list += (list.empty() ? "" : ",") + std::to_string(cpu);
    }
    if (sched_setaffinity(0, sizeof mask, &mask) != 0) {
        std::perror("sched_setaffinity");
        return;
    }
    std::string others;
    for (int cpu : allowed)
        if (!server.count(cpu))
            others += (others.empty() ? "" : ",") + std::to_string(cpu);
    wrk_pinning() += "taskset -c " + (others.empty() ? list : others) + " ";
    std::printf("The server runs on processors %s, wrk on %s\n", list.c_str(),
        others.empty() ? "the same" : others.c_str());
}

std::string wrk_status(uint16_t port, int connections, int seconds)
{
    int threads = std::min(connections, 4);
    return run(wrk_pinning() + "wrk -t" + std::to_string(threads) + " -c" + std::to_string(connections) + " -d"
        + std::to_string(seconds) + "s --latency http://127.0.0.1:" + std::to_string(port) + "/v1/status 2>&1");
}

// A POST of JSON to the Manager API on loopback.
HttpRequest post_json(std::string url, std::string body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = { { "Content-Type", "application/json" } };
    request.body = std::move(body);
    request.bypass_proxy = true;
    return request;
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
    if (auto read = client.stream(request, handlers); !read)
        std::fprintf(stderr, "reading the stream of %s failed: %s\n", request.url.c_str(),
            read.error().message.c_str());
    timing.total_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return timing;
}

// The processor time this process (the server, user and system) has used so far, in us.
double process_cpu_us()
{
    timespec used {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) * 1e6 + double(used.tv_nsec) / 1e3;
}

// The processor time (user and system) of process `pid` and of its children, in us.
double process_tree_cpu_us(int pid)
{
    double ticks = 0;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    while (dirent* entry = readdir(proc)) {
        int candidate = std::atoi(entry->d_name);
        if (candidate <= 0)
            continue;
        std::ifstream file("/proc/" + std::to_string(candidate) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(file)), {});
        auto after_name = stat.rfind(')');
        if (after_name == std::string::npos)
            continue;
        // Fields from the state on: state ppid ... utime (14th field) stime (15th).
        std::istringstream fields(stat.substr(after_name + 2));
        std::string state;
        long parent = 0;
        fields >> state >> parent;
        if (candidate != pid && parent != pid)
            continue;
        std::string skipped;
        for (int i = 0; i < 9; ++i)
            fields >> skipped;
        double user = 0, system = 0;
        fields >> user >> system;
        ticks += user + system;
    }
    closedir(proc);
    return ticks * 1e6 / double(sysconf(_SC_CLK_TCK));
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
        Config config;
        config.runtime.host = "127.0.0.1";
        config.runtime.port = test::free_port();
        config.runtime.binary_path = test::fake_llama_server_path();
        config.active_model_id = "bench";
        m_state = test::make_state(m_home, config);
        if (!m_state->db)
            std::exit(1);
        m_state->options.runtime_waits = test::real_runtime_waits();
        auto model = m_state->data_paths.models_dir / "bench.gguf";
        std::system(("echo GGUF > " + model.string()).c_str());
        if (!test::insert_installed_model(*m_state->db, { "bench", model.string(), "bench", 5 }))
            std::exit(1);
        m_server = std::move(*ApiServer::bind(m_state, 0));
        m_server->start();
    }

    ~Bench()
    {
        m_server->stop();
        m_state->runtime().stop();
        std::filesystem::remove_all(m_home);
    }

    std::string api(std::string const& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_server->port()) + path;
    }
    uint16_t port() const { return m_server->port(); }
    size_t open_connections() const { return m_server->open_connections(); }
    uint16_t runtime_port() const { return m_state->config.snapshot().runtime.port; }
    std::shared_ptr<AppState> state() const { return m_state; }

    // The runtime from now on: the real llama-server, serving the tiny model as "bench", on a
    // port free now (the one taken at the start may since be a client's: the slow clients
    // alone open thousands of connections from ports of the same range).
    void use_real_runtime()
    {
        // What runs is stopped if anything does; a refusal or a failure shows in the start that follows.
        (void)HttpClient::shared().send(post_json(api("/v1/runtime/stop"), ""));
        m_state->config.edit_unsaved([](Config& config) {
            config.runtime.binary_path = test::real_llama_server_path();
            config.runtime.port = test::free_port();
        });
        test::install_tiny_model(*m_state, "bench");
    }

    // (Re)starts the runtime; the stand-in with the given behaviour.
    void start_runtime(std::vector<std::pair<char const*, std::string>> const& env)
    {
        // What runs is stopped if anything does; a refusal or a failure shows in the start that follows.
        (void)HttpClient::shared().send(post_json(api("/v1/runtime/stop"), ""));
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

// nginx-light on a port of its own, answering /v1/status with `body`; 0 when it could
// not be started.
uint16_t start_nginx(std::string const& body, std::filesystem::path const& dir)
{
    std::filesystem::create_directories(dir);
    auto body_file = dir / "body.json";
    std::system(("printf '%s' '" + body + "' > " + body_file.string()).c_str());
    uint16_t port = test::free_port();
    std::string script = std::string(TAVREL_SOURCE_DIR_FOR_BENCH) + "/bench/nginx_reference.sh";
    if (std::system((script + " start " + std::to_string(port) + " " + body_file.string() + " " + dir.string()).c_str())
        != 0)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return port;
}

void stop_nginx(std::filesystem::path const& dir)
{
    std::string script = std::string(TAVREL_SOURCE_DIR_FOR_BENCH) + "/bench/nginx_reference.sh";
    std::system((script + " stop " + dir.string()).c_str());
}

// The master's process id of the nginx started in `dir`, or 0.
int nginx_pid(std::filesystem::path const& dir)
{
    std::ifstream file(dir / "nginx.pid");
    int pid = 0;
    file >> pid;
    return pid;
}

void status_throughput(Bench& bench)
{
    auto body = run("curl -s -m 5 " + bench.api("/v1/status"));
    auto nginx_dir = std::filesystem::path(TAVREL_BUILD_DIR_FOR_BENCH) / "bench-nginx";
    uint16_t nginx = std::getenv("BENCH_NO_NGINX") ? 0 : start_nginx(body, nginx_dir);
    if (!std::getenv("BENCH_NO_NGINX") && !nginx)
        std::cout << "nginx-light could not be started; the API alone is measured\n";
    int nginx_master = nginx ? nginx_pid(nginx_dir) : 0;
    int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 3;
    for (int connections : { 1, 16, 64 }) {
        std::vector<double> api_rate, api_p99, api_cpu, ref_rate, ref_p99, ref_cpu;
        for (int round = 0; round < rounds; ++round) {
            double cpu_before = process_cpu_us();
            auto api = wrk_figures(wrk_status(bench.port(), connections, 3));
            api_rate.push_back(api.requests_per_second);
            api_p99.push_back(api.p99_ms);
            api_cpu.push_back(api.requests ? (process_cpu_us() - cpu_before) / api.requests : 0);
            if (nginx) {
                double nginx_before = process_tree_cpu_us(nginx_master);
                auto ref = wrk_figures(wrk_status(nginx, connections, 3));
                ref_rate.push_back(ref.requests_per_second);
                ref_p99.push_back(ref.p99_ms);
                ref_cpu.push_back(ref.requests ? (process_tree_cpu_us(nginx_master) - nginx_before) / ref.requests : 0);
            }
        }
        std::printf("GET /v1/status, %2d connection(s), median of %d: API %.0f req/s, p99 %.3f ms, %.1f us of "
                    "processor time a request",
            connections, rounds, median(api_rate), median(api_p99), median(api_cpu));
        if (nginx)
            std::printf("; nginx %.0f req/s, p99 %.3f ms, %.1f us of processor time a request", median(ref_rate),
                median(ref_p99), median(ref_cpu));
        std::printf("\n");
        std::fflush(stdout);
        if (!nginx)
            continue;
        // The goals hold at 16 connections; the other counts are shown beside them.
        auto goal = [&](double value) { return connections == 16 ? std::optional(value) : std::nullopt; };
        auto what = "GET /v1/status, " + std::to_string(connections) + " connection(s): ";
        bench::report(what + "rate", median(api_rate), "req/s", "nginx-light", median(ref_rate), goal(0.8),
            bench::Goal::AtLeast);
        bench::report(what + "processor time a request", median(api_cpu), "us", "nginx-light", median(ref_cpu),
            goal(1.5));
    }
    if (nginx)
        stop_nginx(nginx_dir);
}

// The status reply's own work, without HTTP: calls per second of the handler on one
// thread and on 16 at once (the database is behind one mutex), and the processor time a
// call takes, which a busy machine changes less than the wall-clock figures.
void status_handler_cost(Bench& bench)
{
    auto const& status_route = build_api_router().front();
    for (int threads : { 1, 16 }) {
        std::atomic<long> calls { 0 };
        std::atomic<double> cpu_us { 0 };
        std::atomic<bool> done { false };
        std::vector<std::thread> workers;
        auto start = Clock::now();
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([&] {
                RouteContext context { bench.state(), {}, nullptr, nullptr };
                while (!done) {
                    status_route.handler(context);
                    ++calls;
                }
                timespec used {};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
                cpu_us = cpu_us + (double(used.tv_sec) * 1e6 + double(used.tv_nsec) / 1e3);
            });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        done = true;
        for (auto& worker : workers)
            worker.join();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf(
            "status handler alone, %2d thread(s): %.0f calls/s, %.1f us per call, %.1f us of processor time per call\n",
            threads, calls / seconds, 1e6 * seconds * threads / double(calls), cpu_us / double(calls));
        std::fflush(stdout);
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
            // Held open only to load the server: its reply is not looked at.
            (void)client.send(post_json(bench.api("/v1/chat"), R"({"messages":[{"role":"user","content":"hi"}]})"));
            --open;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (std::getenv("BENCH_VERBOSE"))
        std::cout << run("curl -s -m 2 -w ' %{http_code} %{time_total}\\n' " + bench.api("/v1/status")
            + " 2>&1; ss -ltn | head -20");
    auto output = wrk_status(bench.port(), 16, 5);
    if (std::getenv("BENCH_VERBOSE"))
        std::cout << output;
    std::cout << "GET /v1/status, 16 connections, beside " << open.load()
              << " open /v1/chat streams: " << wrk_summary(output) << "\n";
    // Ends the held streams; whether the stop is answered does not matter to the figure.
    (void)HttpClient::shared().send(post_json(bench.api("/v1/runtime/stop"), ""));
    for (auto& t : streams)
        t.join();
}

// The relay's cost against the runtime that runs now: `direct_body` read from it directly,
// and the same chat through /v1/chat, in pairs whose order alternates (so that neither
// reading always follows the other), by the same client code; `what` names the runtime.
// With `most_extra_ms`, the pair-by-pair median of the first token's extra time is held
// against it.
void relay_cost(Bench& bench, std::string const& what, std::string const& direct_body, std::string const& direct_marker,
    int rounds, std::optional<double> most_extra_ms = std::nullopt)
{
    auto direct_request
        = runtime_request({ "127.0.0.1", bench.runtime_port() }, RUNTIME_CHAT_COMPLETIONS_PATH, direct_body);
    auto api_request = post_json(bench.api("/v1/chat"), R"({"messages":[{"role":"user","content":"hi"}]})");
    std::vector<double> direct_first, direct_total, api_first, api_total, first_extra, total_ratio, commit_ms,
        ratio_without_commit;
    auto& state = *bench.state();
    for (int round = 0; round < rounds; ++round) {
        StreamTiming direct, relayed;
        if (round % 2 == 0) {
            direct = time_stream(direct_request, direct_marker);
            relayed = time_stream(api_request, "\"token\"");
        } else {
            relayed = time_stream(api_request, "\"token\"");
            direct = time_stream(direct_request, direct_marker);
        }
        direct_first.push_back(direct.first_token_ms);
        direct_total.push_back(direct.total_ms);
        api_first.push_back(relayed.first_token_ms);
        api_total.push_back(relayed.total_ms);
        // Each relayed stream against the direct one beside it, so that the machine's
        // changing speed over the run cancels out.
        first_extra.push_back(relayed.first_token_ms - direct.first_token_ms);
        total_ratio.push_back(relayed.total_ms / direct.total_ms);
        // The route counts the message in today's usage (a committed write) before its
        // "done" event; the same write, timed apart, is what the relay's total holds of it.
        auto commit_start = Clock::now();
        (void)increment_daily_usage(*state.db, state.options.clock);
        commit_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - commit_start).count());
        ratio_without_commit.push_back((relayed.total_ms - commit_ms.back()) / direct.total_ms);
    }
    std::printf("%s, median of %d pairs: direct first token %.2f ms, total %.2f ms; "
                "through /v1/chat first token %.2f ms, total %.2f ms; pair by pair: first token %+.2f ms, "
                "total x%.3f; the usage count's commit %.2f ms, total without it x%.3f\n",
        what.c_str(), rounds, median(direct_first), median(direct_total), median(api_first), median(api_total),
        median(first_extra), median(total_ratio), median(commit_ms), median(ratio_without_commit));
    if (most_extra_ms)
        bench::report_extra("/v1/chat, " + what + ": first token", median(api_first), "ms", "the runtime read directly",
            median(direct_first), median(first_extra), *most_extra_ms);
    else
        bench::report("/v1/chat, " + what + ": first token", median(api_first), "ms", "the runtime read directly",
            median(direct_first));
    bench::report("/v1/chat, " + what + ": total", median(api_total), "ms", "the runtime read directly",
        median(direct_total));
}

// The stand-in sends 2,048 tokens, `delay_ms` apart.
void relay_cost_stand_in(Bench& bench, std::string const& delay_ms, int rounds)
{
    std::string reply;
    for (int i = 0; i < 2048; ++i)
        reply += "tok ";
    bench.start_runtime(
        { { "FAKE_LLAMA_TOKENS", "2048" }, { "FAKE_LLAMA_TOKEN_DELAY_MS", delay_ms }, { "FAKE_LLAMA_REPLY", reply } });
    relay_cost(bench, "the stand-in, 2,048 tokens " + delay_ms + " ms apart",
        R"({"max_tokens":2048,"messages":[{"content":"hi","role":"user"}],"model":"bench","stream":true})",
        "\"content\"", rounds);
}

// The real llama-server with the tiny model. The direct request is the one /v1/chat makes
// of "hi" (no skill pack is installed: the default system prompt); its reply's first
// piece of text is the first token (the server's first event holds only the role). The
// goal: a first token no more than 1 ms after the direct reading's.
void relay_cost_real(Bench& bench, int rounds)
{
    bench.use_real_runtime();
    bench.start_runtime({});
    nlohmann::json messages = nlohmann::json::array();
    build_system_prompt("hi", {}, messages);
    messages.push_back(chat_message("user", "hi"));
    relay_cost(bench, "the real llama-server, tiny model", streamed_chat_body(std::move(messages), "bench"),
        "\"content\":\"", rounds, 1.0);
}

bool send_text(int fd, std::string const& text)
{
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(text.size());
}

// One GET /v1/status on a new connection, read to the close: its time in ms, or -1.
double timed_status_request(uint16_t port)
{
    auto start = Clock::now();
    int fd = test::connect_loopback(port);
    if (fd < 0)
        return -1;
    timeval wait { 5, 0 };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    std::string const request = "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string reply;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[4096];
        while (ssize_t n = recv(fd, buffer, sizeof(buffer), 0)) {
            if (n < 0)
                break;
            reply.append(buffer, size_t(n));
        }
    }
    close(fd);
    if (reply.rfind("HTTP/1.1 200", 0) != 0)
        return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The slow clients: each connection holds an unfinished request head and adds one line
// every 2 s; one the server has closed is opened again with a new request line.
class SlowClients {
public:
    SlowClients(uint16_t port, size_t count)
        : m_port(port)
        , m_fds(count, -1)
    {
    }
    ~SlowClients()
    {
        for (int fd : m_fds)
            if (fd >= 0)
                close(fd);
    }

    // One round over every connection; returns how many were opened again.
    size_t tick(unsigned round)
    {
        size_t reopened = 0;
        std::string line = "X-Slow-" + std::to_string(round) + ": 1\r\n";
        for (auto& fd : m_fds) {
            if (fd >= 0 && (closed_by_server(fd) || !send_text(fd, line))) {
                close(fd);
                fd = -1;
            }
            if (fd < 0) {
                fd = test::connect_loopback(m_port);
                if (fd >= 0 && !send_text(fd, "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n"))
                    continue;
                ++reopened;
            }
        }
        return reopened;
    }

    size_t open() const
    {
        return size_t(std::count_if(m_fds.begin(), m_fds.end(), [](int fd) { return fd >= 0; }));
    }

private:
    static bool closed_by_server(int fd)
    {
        char byte;
        ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    uint16_t m_port;
    std::vector<int> m_fds;
};

void good_requests_beside_slow_clients(Bench& bench)
{
    constexpr size_t SLOW = 1100;
    SlowClients slow(bench.port(), SLOW);
    std::atomic<bool> done { false };
    std::atomic<size_t> reopened { 0 };
    std::thread dribbler([&] {
        for (unsigned round = 0; !done; ++round) {
            reopened += slow.tick(round);
            for (int i = 0; i < 20 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::vector<double> latencies;
    size_t failed = 0;
    auto until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until) {
        double ms = timed_status_request(bench.port());
        if (ms < 0)
            ++failed;
        else
            latencies.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    size_t open_at_end = bench.open_connections();
    done = true;
    dribbler.join();
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) {
        return latencies.empty() ? 0 : latencies[std::min(latencies.size() - 1, size_t(q * latencies.size()))];
    };
    std::printf(
        "GET /v1/status beside %zu slow clients (%zu connections open at the end, %zu reconnects): %zu answered, "
        "%zu failed; median %.2f ms, p99 %.2f ms, worst %.2f ms\n",
        SLOW, open_at_end, reopened.load(), latencies.size(), failed, at(0.5), at(0.99),
        latencies.empty() ? 0 : latencies.back());
    std::fflush(stdout);
}

}

int main(int argc, char** argv)
{
    std::set<std::string> steps(argv + 1, argv + argc);
    auto wanted = [&](char const* step) { return steps.empty() || steps.count(step); };
    pin_server();
    Bench bench;
    if (wanted("status"))
        status_throughput(bench);
    if (wanted("handler"))
        status_handler_cost(bench);
    if (wanted("streams"))
        status_beside_streams(bench);
    if (wanted("relay")) {
        relay_cost_stand_in(bench, "0", 31);
        relay_cost_stand_in(bench, "1", 7);
    }
    if (wanted("slow"))
        good_requests_beside_slow_clients(bench);
    if (wanted("relay-real"))
        relay_cost_real(bench, 31);
    return 0;
}
