// The program as a whole (tavrel-manager, started as a child of the test) and its
// llama-server stand-in: whatever way the program ends, the stand-in ends with it.

#include "runtime/process_spawn.hpp"
#include "runtime/server_record.hpp"
#include "support/local_peers.hpp"
#include "support/processes.hpp"
#include "support/real_runtime.hpp"
#include "support/temp_home.hpp"
#include "support/waiting.hpp"
#include "support/xvfb_display.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tavrel;

namespace {

// A test calls prepare, then start, waits for the server to listen and then ends the program. The
// helpers act on the pid of the latest start, so a test that loops has to reap one run before it
// starts the next.
class ProgramExit : public ::testing::Test {
protected:
    test::TempHome home;
    fs::path data = home.path() / ".tavrel";
    fs::path info_file = home.path() / "stand-in.json";
    // Drawn once per test, so the configuration, the server and the port checks agree on it. The
    // rounds of a loop share it too, which is why the signal tests wait for it to be free again.
    uint16_t runtime_port = test::free_port();
    pid_t pid = -1;

    // A data directory with one model file and a configuration that auto-starts the
    // stand-in on it (or the real llama-server on a tiny real model).
    void prepare(bool auto_start = true, bool real = false)
    {
        fs::create_directories(data / "models");
        if (real)
            fs::create_hard_link(test::tiny_model(), data / "models" / "tiny.gguf");
        else
            test::write_file(data / "models" / "tiny.gguf", "GGUF");
        std::string program = real ? test::real_llama_server_path() : test::fake_llama_server_path();
        nlohmann::json config = {
            { "runtime", { { "binaryPath", program }, { "host", "127.0.0.1" }, { "port", runtime_port } } },
            { "manager", { { "apiPort", test::free_port() }, { "autoStartRuntime", auto_start } } },
        };
        test::write_file(data / "config.json", config.dump(2));
    }

    void start(std::vector<std::string> args, std::string const& display = {})
    {
        test::ProgramStart how;
        how.args = std::move(args);
        how.output_file = home.path() / "program.log";
        how.env = { { "FAKE_LLAMA_INFO_FILE", info_file.string() }, { "NO_AT_BRIDGE", "1" },
            { "WAYLAND_DISPLAY", std::nullopt },
            { "DISPLAY", display.empty() ? std::nullopt : std::optional(display) } };
        pid = test::start_program(home.path(), how).pid;
        // A failed ASSERT leaves only this function, not the calling test.
        ASSERT_GT(pid, 0);
    }

    // The stand-in the program started, once it listens (0 when it never came).
    pid_t stand_in_serving()
    {
        // The window program starts GTK and WebKit before its auto-start: slow on a starved machine.
        auto info = test::wait_for_json_file(info_file, 120s);
        // The file tells the pid but not that connections are accepted, so the port is waited for
        // as well.
        if (info.is_discarded() || !test::wait_until_listening(runtime_port, 60s))
            return 0;
        return info["pid"].get<pid_t>();
    }

    // The real server the program started, once it listens (0 when it never came).
    pid_t real_server_serving()
    {
        // The real server knows nothing of the info file, so its pid comes from the record the
        // program keeps. The lambda stores each attempt in this variable: after the wait it holds
        // the record found, or nothing if the time ran out.
        std::optional<ServerRecord> record;
        test::wait_until([&] { return (record = read_server_record(data / "runtime-server.record")).has_value(); },
            120s);
        if (!record || !test::wait_until_listening(runtime_port, 60s))
            return 0;
        return pid_t(record->pid);
    }

    int wait_exit(int* signal = nullptr) { return test::wait_exit(pid, signal); }

    // Kills the program with SIGKILL: the server it started must end with it.
    void kill_nine_takes_along(pid_t server)
    {
        // SIGKILL cannot be caught, so no clean-up code of the program runs and the server's end
        // cannot depend on any.
        kill(pid, SIGKILL);
        int signal = 0;
        // Reaps the program and fetches the signal that ended it, which shows that it did not exit
        // by itself before the kill arrived.
        wait_exit(&signal);
        EXPECT_EQ(signal, SIGKILL);
        // The kernel ends it with its parent; the bound only allows for a busy machine's scheduling.
        EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(server); }, 20s))
            << "the server outlived the program";
        EXPECT_TRUE(test::wait_until([&] { return test::nothing_listens(runtime_port); }, 20s))
            << "the runtime port is still taken";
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
    kill_nine_takes_along(server);
}

TEST_F(ProgramExit, KillNineTakesTheRealServerWithIt)
{
    prepare(true, true);
    start({ "--headless" });
    pid_t server = real_server_serving();
    ASSERT_GT(server, 0) << log();
    kill_nine_takes_along(server);
}

TEST_F(ProgramExit, StopSignalsEndTheHeadlessProgramCleanly)
{
    for (int sig : { SIGTERM, SIGINT, SIGHUP }) {
        // A file left by the previous round would satisfy the wait at once and give the pid of a
        // server that is already gone.
        fs::remove(info_file);
        prepare();
        start({ "--headless" });
        pid_t server = stand_in_serving();
        ASSERT_GT(server, 0) << strsignal(sig) << "\n" << log();
        kill(pid, sig);
        EXPECT_EQ(wait_exit(), 0) << strsignal(sig) << "\n" << log();
        // There is no waiting here, unlike after SIGKILL: a program that exits with 0 must have
        // ended its server first.
        EXPECT_FALSE(test::process_alive(server)) << strsignal(sig) << ": the stand-in was stopped before the exit";
        EXPECT_TRUE(test::wait_until([&] { return test::nothing_listens(runtime_port); }, 5s))
            << strsignal(sig) << ": the runtime port is still taken";
        // A record left behind would make the next start look for a server to end.
        EXPECT_FALSE(fs::exists(data / "runtime-server.record")) << strsignal(sig);
    }
}

TEST_F(ProgramExit, StopSignalsEndTheWindowProgramCleanly)
{
    // One virtual screen serves all three rounds, so it is created before the loop and outlives
    // every program started on it.
    test::XvfbDisplay xvfb(TAVREL_XVFB, "1280x800x24");
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    for (int sig : { SIGTERM, SIGINT, SIGHUP }) {
        fs::remove(info_file);
        prepare();
        // Without --headless the program opens its window, here on the virtual screen.
        start({}, xvfb.display());
        pid_t server = stand_in_serving();
        ASSERT_GT(server, 0) << strsignal(sig) << "\n" << log();
        kill(pid, sig);
        EXPECT_EQ(wait_exit(), 0) << strsignal(sig) << "\n" << log();
        EXPECT_FALSE(test::process_alive(server)) << strsignal(sig);
        EXPECT_TRUE(test::wait_until([&] { return test::nothing_listens(runtime_port); }, 5s))
            << strsignal(sig) << ": the runtime port is still taken";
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
    for (auto const& c :
        { Case { "the stale server", true, true }, Case { "a program with that pid now", false, false } }) {
        // Without auto-start the program launches no server of its own, which could otherwise take
        // the port or write a new record while the test waits for the old one to vanish.
        prepare(false);
        pid_t stale = c.is_stand_in ? spawn(test::fake_llama_server_path(),
                          { "--model", "m.gguf", "--host", "127.0.0.1", "--port", std::to_string(runtime_port),
                              "--ctx-size", "8", "--threads", "1" },
                          false)
                                    : spawn("sleep", { "120" }, true);
        ASSERT_GT(stale, 0);
        // Until its exec is done the child still shows the test's own executable, and a record
        // made from that would describe the wrong program.
        ASSERT_TRUE(test::wait_until(
            [&] {
                auto now = describe_process(uint32_t(stale), runtime_port);
                // Exec switches the executable before it places the arguments, which the check reads.
                return now && now->executable.ends_with(c.is_stand_in ? "fake_llama_server" : "sleep")
                    && !test::read_file("/proc/" + std::to_string(stale) + "/cmdline").empty();
            },
            60s))
            << c.name;
        // Listening, the stand-in is past its exec, command line and all.
        if (c.is_stand_in) {
            ASSERT_TRUE(test::wait_until_listening(runtime_port, 60s)) << c.name;
        }
        auto described = *describe_process(uint32_t(stale), runtime_port);
        // Only the executable is replaced; the rest still describes the living sleep process, as
        // if the old server had died and its pid had been given out again.
        if (!c.is_stand_in)
            described.executable = fs::canonical(test::fake_llama_server_path()).string(); // the old server's
        write_server_record(record, described);

        start({ "--headless" });
        // The vanished record is the sign that start-up has dealt with it. Without this wait, the
        // check that sleep is still alive could pass before the program had looked at all.
        EXPECT_TRUE(test::wait_until([&] { return !fs::exists(record); }, 60s)) << c.name << ": the record was read";
        int status = 0;
        if (c.ended) {
            // A killed child stays a zombie until its parent reaps it, so the test polls waitpid
            // instead of looking for the pid. WNOHANG returns 0 while the child runs, which keeps
            // the time limit in force, and the status tells which signal ended it.
            EXPECT_TRUE(test::wait_until([&] { return waitpid(stale, &status, WNOHANG) == stale; }, 60s)) << c.name;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.name;
        } else {
            EXPECT_TRUE(test::process_alive(stale)) << c.name << " was left alone";
            // The test started this process, so it also ends and reaps it before the next round.
            kill(stale, SIGKILL);
            waitpid(stale, &status, 0);
        }
        kill(pid, SIGTERM);
        EXPECT_EQ(wait_exit(), 0) << c.name << "\n" << log();
    }
}
