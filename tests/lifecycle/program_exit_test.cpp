// The program as a whole (tavrel-manager, started as a child of the test) and its
// llama-server stand-in: whatever way the program ends, the stand-in ends with it.

#include "runtime/process_spawn.hpp"
#include "runtime/server_record.hpp"
#include "support/local_peers.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tavrel;

namespace {

std::string const program = std::string(TAVREL_BUILD_DIR) + "/tavrel-manager";

bool wait_until(std::function<bool()> const& condition, std::chrono::milliseconds limit = 60s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Running, not a zombie.
bool alive(pid_t pid)
{
    std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// True when a new server could listen on the port.
bool port_free(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0;
    close(fd);
    return free;
}

// A private X display for the window program, found through -displayfd.
class Xvfb {
public:
    Xvfb()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execl(TAVREL_XVFB, "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x800x24",
                static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            m_display += c;
        close(fds[0]);
        if (!m_display.empty())
            m_display = ":" + m_display;
    }
    ~Xvfb()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    std::string const& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

class ProgramExit : public ::testing::Test {
protected:
    test::TempHome home;
    fs::path data = home.path() / ".tavrel";
    fs::path info_file = home.path() / "stand-in.json";
    uint16_t runtime_port = test::free_port();
    pid_t pid = -1;

    // A data directory with one model file and a configuration that auto-starts the
    // stand-in on it.
    void prepare(bool auto_start = true)
    {
        fs::create_directories(data / "models");
        test::write_file(data / "models" / "tiny.gguf", "GGUF");
        nlohmann::json config = {
            { "runtime", { { "binaryPath", test::fake_llama_server_path() }, { "host", "127.0.0.1" }, { "port", runtime_port } } },
            { "manager", { { "apiPort", test::free_port() }, { "autoStartRuntime", auto_start } } },
        };
        test::write_file(data / "config.json", config.dump(2));
    }

    void start(std::vector<std::string> args, std::string const& display = {})
    {
        auto log = home.path() / "program.log";
        pid = fork();
        if (pid == 0) {
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            setenv("HOME", home.path().c_str(), 1);
            setenv("TAVREL_API_URL", "http://127.0.0.1:9", 1);
            setenv("FAKE_LLAMA_INFO_FILE", info_file.c_str(), 1);
            setenv("NO_AT_BRIDGE", "1", 1);
            unsetenv("WAYLAND_DISPLAY");
            if (display.empty())
                unsetenv("DISPLAY");
            else
                setenv("DISPLAY", display.c_str(), 1);
            std::vector<char*> argv { const_cast<char*>(program.c_str()) };
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        ASSERT_GT(pid, 0);
    }

    // The stand-in the program started, once it listens (0 when it never came).
    pid_t stand_in_serving()
    {
        // The window program starts GTK and WebKit before its auto-start: slow on a starved machine.
        if (!wait_until([&] { return fs::exists(info_file); }, 120s))
            return 0;
        auto info = nlohmann::json::parse(test::read_file(info_file), nullptr, false);
        if (info.is_discarded() || !test::wait_until_listening(runtime_port, 60s))
            return 0;
        return info["pid"].get<pid_t>();
    }

    // The exit status, or -1 when it did not end in time (it is then killed).
    int wait_exit(int* signal = nullptr)
    {
        int status = 0;
        bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60s);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        if (signal)
            *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string log() { return test::read_file(home.path() / "program.log"); }
};

}

TEST_F(ProgramExit, KillNineTakesTheServerWithIt)
{
    prepare();
    start({ "--headless" });
    pid_t server = stand_in_serving();
    ASSERT_GT(server, 0) << log();
    kill(pid, SIGKILL);
    int signal = 0;
    wait_exit(&signal);
    EXPECT_EQ(signal, SIGKILL);
    // The kernel ends it with its parent; the bound only allows for a busy machine's scheduling.
    EXPECT_TRUE(wait_until([&] { return !alive(server); }, 20s)) << "the stand-in outlived the program";
    EXPECT_TRUE(wait_until([&] { return port_free(runtime_port); }, 20s)) << "the runtime port is still taken";
}

TEST_F(ProgramExit, StopSignalsEndTheHeadlessProgramCleanly)
{
    for (int sig : { SIGTERM, SIGINT, SIGHUP }) {
        fs::remove(info_file);
        prepare();
        start({ "--headless" });
        pid_t server = stand_in_serving();
        ASSERT_GT(server, 0) << strsignal(sig) << "\n" << log();
        kill(pid, sig);
        EXPECT_EQ(wait_exit(), 0) << strsignal(sig) << "\n" << log();
        EXPECT_FALSE(alive(server)) << strsignal(sig) << ": the stand-in was stopped before the exit";
        EXPECT_TRUE(wait_until([&] { return port_free(runtime_port); }, 5s)) << strsignal(sig) << ": the runtime port is still taken";
        EXPECT_FALSE(fs::exists(data / "runtime-server.record")) << strsignal(sig);
    }
}

TEST_F(ProgramExit, StopSignalsEndTheWindowProgramCleanly)
{
    Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    for (int sig : { SIGTERM, SIGINT, SIGHUP }) {
        fs::remove(info_file);
        prepare();
        start({}, xvfb.display());
        pid_t server = stand_in_serving();
        ASSERT_GT(server, 0) << strsignal(sig) << "\n" << log();
        kill(pid, sig);
        EXPECT_EQ(wait_exit(), 0) << strsignal(sig) << "\n" << log();
        EXPECT_FALSE(alive(server)) << strsignal(sig);
        EXPECT_TRUE(wait_until([&] { return port_free(runtime_port); }, 5s)) << strsignal(sig) << ": the runtime port is still taken";
    }
}

TEST_F(ProgramExit, StartUpEndsTheServerACrashedRunLeftBehindAndNothingElse)
{
    auto spawn = [&](std::string program, std::vector<std::string> args, bool search) {
        auto child = spawn_process({ std::move(program), std::move(args), search, -1, -1 });
        EXPECT_TRUE(child);
        return child.value_or(-1);
    };
    auto record = data / "runtime-server.record";
    struct Case {
        char const* name;
        bool is_stand_in;
        bool ended;
    };
    for (auto const& c : { Case { "the stale server", true, true }, Case { "a program with that pid now", false, false } }) {
        prepare(false);
        pid_t stale = c.is_stand_in ? spawn(test::fake_llama_server_path(), { "--model", "m.gguf", "--host", "127.0.0.1", "--port",
                                          std::to_string(runtime_port), "--ctx-size", "8", "--threads", "1" }, false)
                                    : spawn("sleep", { "120" }, true);
        ASSERT_GT(stale, 0);
        ASSERT_TRUE(wait_until([&] {
            auto now = describe_process(uint32_t(stale), runtime_port);
            // Exec switches the executable before it places the arguments, which the check reads.
            return now && now->executable.ends_with(c.is_stand_in ? "fake_llama_server" : "sleep")
                && !test::read_file("/proc/" + std::to_string(stale) + "/cmdline").empty();
        })) << c.name;
        // Listening, the stand-in is past its exec, command line and all.
        if (c.is_stand_in)
            ASSERT_TRUE(test::wait_until_listening(runtime_port, 60s)) << c.name;
        auto described = *describe_process(uint32_t(stale), runtime_port);
        if (!c.is_stand_in)
            described.executable = fs::canonical(test::fake_llama_server_path()).string(); // the old server's
        write_server_record(record, described);

        start({ "--headless" });
        EXPECT_TRUE(wait_until([&] { return !fs::exists(record); })) << c.name << ": the record was read";
        int status = 0;
        if (c.ended) {
            EXPECT_TRUE(wait_until([&] { return waitpid(stale, &status, WNOHANG) == stale; })) << c.name;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.name;
        } else {
            EXPECT_TRUE(alive(stale)) << c.name << " was left alone";
            kill(stale, SIGKILL);
            waitpid(stale, &status, 0);
        }
        kill(pid, SIGTERM);
        EXPECT_EQ(wait_exit(), 0) << c.name << "\n" << log();
    }
}
