// Installs a 1 GiB model (a valid GGUF file: one F32 tensor filling it, which the install's
// own check reads) from a loopback HTTP server and compares it with `curl -o` of the same
// file in the same run: time and peak memory, each beside curl's. Not part of `make test`:
// run build/bench/bench_model_install (`make bench` does).
//
// The install is the program's own: tavrel-invoke (the program's start-up, then the command
// install_model through the dispatcher, on a task thread of its own as in the window, its
// events written out as JSON) on a data directory that a first run made, as a user's is.
// Both run as child processes, so each peak resident size (ru_maxrss) is the process's own;
// the server also reads each one's resident size (VmRSS) when its request for the model
// arrives. Each side runs five times, alternating; the best time and the lowest peak of
// each are compared, so a busy machine disturbs both alike.

#include "bench_report.hpp"
#include "models/gguf_check.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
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

// The resident size (VmRSS) of process `pid` now, in KiB; 0 when it cannot be read.
long resident_kib(pid_t pid)
{
    long kib = 0;
    auto path = "/proc/" + std::to_string(pid) + "/status";
    if (std::FILE* status = std::fopen(path.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmRSS: %ld", &kib) == 1)
                break;
        std::fclose(status);
    }
    return kib;
}

// The child that runs now, whose resident size the server reads when the model is asked for.
std::atomic<pid_t> current_child { 0 };
std::atomic<long> resident_at_request_kib { 0 };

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
        // The client waits for the reply's head: what it holds now it held before the download.
        resident_at_request_kib = resident_kib(current_child);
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
    long resident_at_request_kib = 0;
    int status = -1;
};

// Runs `args` with `env` added to this environment and its output dropped, and waits for it.
Run run_child(std::vector<std::string> args, std::vector<std::string> env = {})
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    resident_at_request_kib = 0;
    auto started = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        for (auto& e : env)
            ::putenv(e.data());
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        std::perror(argv[0]);
        ::_exit(127);
    }
    current_child = pid;
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.max_rss_kib = usage.ru_maxrss;
    run.resident_at_request_kib = resident_at_request_kib;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The lowest of each figure over the runs, and the best time.
struct Best {
    Run fastest;
    long peak_kib = 0;
    long at_request_kib = 0;

    void add(Run const& run)
    {
        if (fastest.seconds == 0 || run.seconds < fastest.seconds)
            fastest = run;
        peak_kib = peak_kib ? std::min(peak_kib, run.max_rss_kib) : run.max_rss_kib;
        at_request_kib
            = at_request_kib ? std::min(at_request_kib, run.resident_at_request_kib) : run.resident_at_request_kib;
    }
};

double mib_per_second(Run const& r)
{
    return static_cast<double>(model_size) / (1 << 20) / r.seconds;
}

}

int main()
{
    fs::path self = fs::canonical("/proc/self/exe");
    fs::path invoke = fs::path(TAVREL_BUILD_DIR_FOR_BENCH) / "tavrel-invoke";
    fs::path dir = self.parent_path() / "model-install-bench";
    fs::path home = dir / "home";
    fs::remove_all(dir);
    fs::create_directories(home);
    fs::permissions(home, fs::perms::owner_all);
    PatternServer server;
    std::vector<std::string> env { "HOME=" + home.string(), "TAVREL_API_URL=" + server.base_url() };
    auto command = [&](char const* name) {
        return std::vector<std::string> { invoke.string(), name, R"({"modelId":"bench-model"})" };
    };

    // The data directory, its configuration and database, as the program's first start leaves them.
    if (run_child({ invoke.string(), "get_hardware_profile" }, env).status != 0) {
        std::fprintf(stderr, "%s could not make the data directory\n", invoke.c_str());
        return 1;
    }
    Best ours, curl;
    for (int round = 0; round < 5; ++round) {
        Run installed = run_child(command("install_model"), env);
        Run fetched = run_child({ "/usr/bin/curl", "-s", "-o", (dir / "curl.gguf").string(), server.url() });
        if (installed.status != 0 || fetched.status != 0) {
            std::fprintf(stderr, "a download failed (ours %d, curl %d)\n", installed.status, fetched.status);
            return 1;
        }
        if (fs::file_size(home / ".tavrel/models/bench-model.gguf") != model_size) {
            std::fprintf(stderr, "the installed model is not the served file\n");
            return 1;
        }
        if (round == 0)
            if (auto checked = check_gguf_file(dir / "curl.gguf"); !checked) {
                std::fprintf(stderr, "the served file is no valid GGUF file: %s\n", checked.error().c_str());
                return 1;
            }
        ours.add(installed);
        curl.add(fetched);
        fs::remove(dir / "curl.gguf");
        if (run_child(command("uninstall_model"), env).status != 0) {
            std::fprintf(stderr, "the uninstall between rounds failed\n");
            return 1;
        }
    }
    fs::remove_all(dir);

    auto mb = [](long kib) { return double(kib) / 1024; };
    std::printf("install_model: %.0f MiB/s (%.2f s), peak memory %.1f MB, %.1f MB resident when the download "
                "began (the program's code and libraries, its configuration and open database)\n",
        mib_per_second(ours.fastest), ours.fastest.seconds, mb(ours.peak_kib), mb(ours.at_request_kib));
    std::printf("curl -o:       %.0f MiB/s (%.2f s), peak memory %.1f MB, %.1f MB resident when the download "
                "began\n",
        mib_per_second(curl.fastest), curl.fastest.seconds, mb(curl.peak_kib), mb(curl.at_request_kib));
    bench::report("model install, 1 GiB: time", ours.fastest.seconds, "s", "curl -o", curl.fastest.seconds, 1.0);
    bench::report("model install, 1 GiB: peak memory", mb(ours.peak_kib), "MB", "curl -o", mb(curl.peak_kib), 1.2);
    return 0;
}
