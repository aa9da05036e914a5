// Installs a 1 GiB model from a loopback HTTP server and compares it with `curl -o` of
// the same file in the same run. Prints both throughputs and the installing process's
// peak memory. Not part of `make test`: run build/bench/bench_model_install.
//
// The install runs in a child process (this program with --install), so its peak
// resident size (ru_maxrss) is its own. Each side runs five times, alternating; the best
// time of each is compared, so a busy machine disturbs both alike.

#include "models/model_install.hpp"
#include "events/app_handle.hpp"
#include "state/app_state.hpp"
#include "support/test_state.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace tavrel;

namespace {

constexpr std::uint64_t model_size = 1ull << 30;

// A minimal HTTP/1.1 server on 127.0.0.1 standing in for the cloud service and the model
// host: /health answers 200, /v1/models/registry lists the bench model, and every other
// path is model_size bytes of a fixed pattern, sent as fast as the socket takes them.
class PatternServer {
public:
    PatternServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_pattern.resize(1 << 20);
        for (size_t i = 0; i < m_pattern.size(); ++i)
            m_pattern[i] = static_cast<char>(i * 131);
        m_thread = std::thread([this] { serve(); });
    }
    ~PatternServer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string url() const { return base_url() + "/model.gguf"; }

private:
    void serve()
    {
        while (!m_stop) {
            int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::thread([this, fd] { answer(fd); }).detach();
        }
    }

    void answer(int fd)
    {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            request.append(buf, static_cast<size_t>(n));
        }
        if (request.starts_with("GET /health ") || request.starts_with("GET /v1/models/registry ")) {
            std::string body = request.starts_with("GET /health ")
                ? std::string()
                : R"([{"id":"bench-model","name":"Bench","version":"1","sizeBytes":)" + std::to_string(model_size)
                    + R"(,"downloadUrl":")" + url() + R"("}])";
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            send_all(fd, reply.data(), reply.size());
            ::close(fd);
            return;
        }
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
            + std::to_string(model_size) + "\r\nConnection: close\r\n\r\n";
        send_all(fd, head.data(), head.size());
        for (std::uint64_t sent = 0; sent < model_size;) {
            auto n = std::min<std::uint64_t>(m_pattern.size(), model_size - sent);
            if (!send_all(fd, m_pattern.data(), n))
                break;
            sent += n;
        }
        ::close(fd);
    }

    static bool send_all(int fd, char const* data, size_t n)
    {
        while (n > 0) {
            ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            data += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    int m_listener = -1;
    int m_port = 0;
    std::string m_pattern;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

struct Run {
    double seconds = 0;
    long max_rss_kib = 0;
    int status = -1;
};

Run run_child(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    auto started = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        std::perror(argv[0]);
        ::_exit(127);
    }
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.max_rss_kib = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Serialises each event as the window shell would, and drops it.
class SerialisingAppHandle final : public AppHandle {
public:
    void emit(std::string const&, nlohmann::ordered_json const& payload) override { m_bytes += payload.dump().size(); }
    void exit(int) override { }
    void restart() override { }

private:
    std::size_t m_bytes = 0;
};

// The child: install_model of the bench model into a data directory under `home`, with
// the cloud service at `cloud_url`.
int install_child(std::string const& cloud_url, fs::path const& home)
{
    auto state = test::make_state(home, Config {}, cloud_url);
    if (!state->db) {
        std::fprintf(stderr, "setup failed: the database did not open\n");
        return 1;
    }
    SerialisingAppHandle app;
    auto installed = install_model(*state->db, state->cloud_client, state->options.model_settings, state->options.clock,
        state->data_paths.models_dir, app, "bench-model");
    if (!installed) {
        std::fprintf(stderr, "install failed: %s\n", installed.error().message().c_str());
        return 1;
    }
    return fs::file_size(state->data_paths.models_dir / "bench-model.gguf") == model_size ? 0 : 1;
}

double mib_per_second(Run const& r)
{
    return static_cast<double>(model_size) / (1 << 20) / r.seconds;
}

}

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--install")
        return install_child(argv[2], argv[3]);

    fs::path self = fs::canonical("/proc/self/exe");
    fs::path dir = self.parent_path() / "model-install-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    PatternServer server;

    Run best_ours, best_curl;
    for (int round = 0; round < 5; ++round) {
        Run ours = run_child({ self.string(), "--install", server.base_url(), (dir / "home").string() });
        Run curl = run_child({ "/usr/bin/curl", "-s", "-o", (dir / "curl.gguf").string(), server.url() });
        if (ours.status != 0 || curl.status != 0) {
            std::fprintf(stderr, "a download failed (ours %d, curl %d)\n", ours.status, curl.status);
            return 1;
        }
        if (best_ours.seconds == 0 || ours.seconds < best_ours.seconds)
            best_ours = ours;
        if (best_curl.seconds == 0 || curl.seconds < best_curl.seconds)
            best_curl = curl;
        fs::remove(dir / "curl.gguf");
        fs::remove_all(dir / "home");
    }
    fs::remove_all(dir);

    double ratio = mib_per_second(best_ours) / mib_per_second(best_curl);
    double peak_mb = static_cast<double>(best_ours.max_rss_kib) / 1024.0;
    std::printf("install_model: %.0f MiB/s (%.2f s), peak memory %.1f MB\n", mib_per_second(best_ours),
        best_ours.seconds, peak_mb);
    std::printf("curl -o:       %.0f MiB/s (%.2f s)\n", mib_per_second(best_curl), best_curl.seconds);
    std::printf("throughput ratio %.2f (target >= 0.90), peak memory %.1f MB (target < 30 MB): %s\n", ratio, peak_mb,
        ratio >= 0.9 && peak_mb < 30 ? "PASS" : "FAIL");
    return ratio >= 0.9 && peak_mb < 30 ? 0 : 1;
}
