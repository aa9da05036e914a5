// Installs a 1 GiB model (a valid GGUF file: one F32 tensor filling it, which the install's
// own check reads) from a loopback HTTP server and compares it with `curl -o` of the same
// file in the same run: time and peak memory, each beside curl's. Not part of `make test`:
// run build/bench/bench_model_install (`make bench` does).
//
// Both run as child processes (this program with --install, and curl), so each peak
// resident size (ru_maxrss) is the process's own. Each side runs five times, alternating;
// the best time and the lowest peak of each are compared, so a busy machine disturbs both
// alike.

#include "models/model_install.hpp"
#include "bench_report.hpp"
#include "events/app_handle.hpp"
#include "models/gguf_check.hpp"
#include "state/app_state.hpp"
#include "support/test_state.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace tavrel;

namespace {

constexpr std::uint64_t model_size = 1ull << 30;

// The file's first bytes: GGUF version 3, one tensor, no key/value entries; the tensor
// "w" of one dimension, F32, at offset 0 of the data, which begins at byte 64 (the default
// alignment of 32) and fills the rest of the file.
std::string gguf_header()
{
    std::string header;
    auto put = [&](auto value) { header.append(reinterpret_cast<char const*>(&value), sizeof value); };
    header += "GGUF";
    put(std::uint32_t(3));
    put(std::uint64_t(1)); // tensors
    put(std::uint64_t(0)); // entries
    put(std::uint64_t(1));
    header += "w";
    put(std::uint32_t(1));                     // dimensions
    put(std::uint64_t((model_size - 64) / 4)); // elements
    put(std::uint32_t(0));                     // F32
    put(std::uint64_t(0));                     // offset
    header.resize(64, '\0');
    return header;
}

// A minimal HTTP/1.1 server on 127.0.0.1 standing in for the cloud service and the model
// host: /health answers 200, /v1/models/registry lists the bench model, and every other
// path is the model: model_size bytes, a GGUF header and then a fixed pattern, sent as fast
// as the socket takes them.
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
        m_first = m_pattern;
        auto header = gguf_header();
        m_first.replace(0, header.size(), header);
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
            auto const& piece = sent == 0 ? m_first : m_pattern;
            auto n = std::min<std::uint64_t>(piece.size(), model_size - sent);
            if (!send_all(fd, piece.data(), n))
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
    std::string m_first; // the pattern under the header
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

// This process's resident size now, in KiB (VmRSS).
long resident_kib()
{
    long kib = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmRSS: %ld", &kib) == 1)
                break;
        std::fclose(status);
    }
    return kib;
}

// The child: install_model of the bench model into a data directory under `home`, with
// the cloud service at `cloud_url`.
int install_child(std::string const& cloud_url, fs::path const& home)
{
    auto state = test::make_state(home, Config {}, cloud_url);
    if (!state->db) {
        std::fprintf(stderr, "setup failed: the database did not open\n");
        return 1;
    }
    if (std::FILE* out = std::fopen((home / "resident-before.txt").c_str(), "w")) {
        std::fprintf(out, "%ld\n", resident_kib());
        std::fclose(out);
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
    long ours_peak = 0, curl_peak = 0, ours_before = 0;
    for (int round = 0; round < 5; ++round) {
        Run ours = run_child({ self.string(), "--install", server.base_url(), (dir / "home").string() });
        Run curl = run_child({ "/usr/bin/curl", "-s", "-o", (dir / "curl.gguf").string(), server.url() });
        if (ours.status != 0 || curl.status != 0) {
            std::fprintf(stderr, "a download failed (ours %d, curl %d)\n", ours.status, curl.status);
            return 1;
        }
        if (round == 0)
            if (auto checked = check_gguf_file(dir / "curl.gguf"); !checked) {
                std::fprintf(stderr, "the served file is no valid GGUF file: %s\n", checked.error().c_str());
                return 1;
            }
        if (best_ours.seconds == 0 || ours.seconds < best_ours.seconds)
            best_ours = ours;
        if (best_curl.seconds == 0 || curl.seconds < best_curl.seconds)
            best_curl = curl;
        ours_peak = ours_peak ? std::min(ours_peak, ours.max_rss_kib) : ours.max_rss_kib;
        if (std::FILE* in = std::fopen((dir / "home" / "resident-before.txt").c_str(), "r")) {
            long kib = 0;
            if (std::fscanf(in, "%ld", &kib) == 1)
                ours_before = ours_before ? std::min(ours_before, kib) : kib;
            std::fclose(in);
        }
        curl_peak = curl_peak ? std::min(curl_peak, curl.max_rss_kib) : curl.max_rss_kib;
        fs::remove(dir / "curl.gguf");
        fs::remove_all(dir / "home");
    }
    fs::remove_all(dir);

    std::printf("install_model: %.0f MiB/s (%.2f s), peak memory %.1f MB (%.1f MB of it resident before the "
                "download began: the program's code, libraries and open database)\n",
        mib_per_second(best_ours), best_ours.seconds, double(ours_peak) / 1024, double(ours_before) / 1024);
    std::printf("curl -o:       %.0f MiB/s (%.2f s), peak memory %.1f MB\n", mib_per_second(best_curl),
        best_curl.seconds, double(curl_peak) / 1024);
    bench::report("model install, 1 GiB: time", best_ours.seconds, "s", "curl -o", best_curl.seconds, 1.0);
    bench::report("model install, 1 GiB: peak memory", double(ours_peak) / 1024, "MB", "curl -o",
        double(curl_peak) / 1024, 1.2);
    return 0;
}
