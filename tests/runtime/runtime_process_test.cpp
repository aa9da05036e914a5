#include "runtime/llama_server.hpp"
#include "runtime/process_spawn.hpp"
#include "runtime/runtime_child.hpp"
#include "runtime/runtime_status.hpp"
#include "support/local_peers.hpp"
#include "support/processes.hpp"
#include "support/temp_home.hpp"
#include "support/waiting.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <thread>

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

// The port is the one value that varies between callers. Tests that need a server that keeps
// running pass a free port; those where the program never starts, or ends by itself, pass 1.
LaunchSettings fake_settings(uint16_t port)
{
    return { test::fake_llama_server_path(), "/models/tiny.gguf", "127.0.0.1", port, 2048 };
}

// The shebang and the execute bits let the file run as a command found through PATH.
void write_script(std::filesystem::path const& path, std::string const& body)
{
    test::write_file(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
}

}

TEST(RuntimeStatusJson, EveryKeyInOrderWithNullForEmptyFields)
{
    EXPECT_EQ(runtime_status_json(RuntimeStatus {}).dump(),
        R"({"status":"stopped","pid":null,"port":null,"activeModelId":null,"startedAt":null,"error":null})");
    RuntimeStatus full { RuntimeState::Running, 42u, uint16_t(11435), "m1", "2026-01-01T00:00:00+00:00", std::nullopt };
    EXPECT_EQ(runtime_status_json(full).dump(),
        R"({"status":"running","pid":42,"port":11435,"activeModelId":"m1","startedAt":"2026-01-01T00:00:00+00:00","error":null})");
    EXPECT_EQ(runtime_state_text(RuntimeState::Starting), "starting");
    EXPECT_EQ(runtime_state_text(RuntimeState::Error), "error");
}

TEST(LlamaServerLaunch, CommandLineHasExactlyTheFiveFlags)
{
    // The space in the model path must survive as part of one argument: the arguments are a list,
    // not a shell line, so nothing is quoted.
    auto args = llama_server_args({ "/bin/llama-server", "/m/a b.gguf", "0.0.0.0", 8080, 4096 }, 7);
    EXPECT_EQ(args,
        (std::vector<std::string> { "--model", "/m/a b.gguf", "--host", "0.0.0.0", "--port", "8080", "--ctx-size",
            "4096", "--threads", "7" }));
    EXPECT_GE(launch_thread_count(), 1u);
}

// Narrows the affinity mask to one processor, expects one thread, then restores the mask and
// expects as many threads as it has processors. A count of the machine's processors would fail the
// first check on a machine with more than one.
TEST(LlamaServerLaunch, ThreadsFollowTheProcessorsThisProcessMayUse)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // The processor this thread is running on is sure to be in its allowed set, whereas a fixed
    // number such as 0 might not be.
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(launch_thread_count(), 1u) << "one processor allowed, one thread";
    // Restored before the last check, which needs the full mask. Children inherit the affinity
    // too, so a narrowed mask would reach servers launched later in this process.
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(launch_thread_count(), unsigned(CPU_COUNT(&before)));
}

TEST(LlamaServerLaunch, ChildGetsOnlyItsStandardDescriptorsAndLogsToTheFile)
{
    test::TempHome home;
    auto info_file = home.path() / "info.json";
    auto log_file = home.path() / "runtime.log";
    // Earlier content makes truncation visible: if the launch appended to the log, the file would
    // not begin with the new server's first line.
    test::write_file(log_file, "output of an earlier server\n");
    test::ScopedEnv info("FAKE_LLAMA_INFO_FILE", info_file.c_str());
    auto settings = fake_settings(test::free_port());
    auto child = launch_llama_server(settings, log_file);
    ASSERT_TRUE(child) << child.error();
    auto seen = test::wait_for_json_file(info_file);
    // The expected thread count is worked out afresh here, which matches as long as the affinity
    // has not changed since the launch.
    EXPECT_EQ(seen["args"], nlohmann::json(llama_server_args(settings, launch_thread_count())));
    // An exact list, so a descriptor leaked from the test process into the child would show up as
    // an extra number.
    EXPECT_EQ(seen["fds"], nlohmann::json({ 0, 1, 2 }));
    EXPECT_EQ(seen["stdin"], "/dev/null");
    // The child writes its output in its own time, so the log is polled before the server is
    // stopped.
    EXPECT_TRUE(test::wait_until([&] { return test::read_file(log_file).find("listening") != std::string::npos; }));
    (*child)->stop();
    // Searching backwards from position 0 can match only at the start of the file, so a result of
    // 0 means the log begins with this text.
    EXPECT_EQ(test::read_file(log_file).rfind("build: fake llama-server\n", 0), 0u)
        << "truncated, then the server's own output";
}

TEST(LlamaServerLaunch, ExecFailureIsReportedAtOnce)
{
    test::TempHome home;
    auto not_executable = home.path() / "plain.txt";
    test::write_file(not_executable, "not a program");
    struct Case {
        std::string program;
        std::string error;
    };
    // The three rows are a missing file, a file without execute permission and a directory. The
    // kernel refuses the last two with the same EACCES, error 13. The launch itself returns the
    // error, so no child object exists to be stopped.
    for (auto const& c : { Case { (home.path() / "missing").string(), "No such file or directory (os error 2)" },
             Case { not_executable.string(), "Permission denied (os error 13)" },
             Case { home.path().string(), "Permission denied (os error 13)" } }) {
        LaunchSettings settings = fake_settings(1);
        settings.program = c.program;
        auto child = launch_llama_server(settings, home.path() / "runtime.log");
        ASSERT_FALSE(child) << c.program;
        EXPECT_EQ(child.error(), c.error) << c.program;
    }
}

// A program started with its standard descriptors closed gets descriptors 0 and 1 for its
// next pipe. The launch's report pipe must not be one of them, or the child's own
// redirections overwrite it and a failed exec reads as a start. The check runs in this test
// binary again, started with descriptors 0 to 2 closed; its exit status tells the outcome.
TEST(RuntimeChild, ExecFailureIsReportedWhenStartedWithoutStandardDescriptors)
{
    // The test body plays two parts. With the variable set it is the inner run, which makes the
    // check and leaves through _exit; without it, it is the outer run, which starts the inner one
    // and judges its exit status.
    if (char const* program = std::getenv("TAVREL_TEST_SPAWN_CLOSED_STDIO")) {
        // If 0 and 1 were open, the report pipe could not land on them and the check would prove
        // nothing, so that gets its own status, 5.
        if (fcntl(0, F_GETFD) != -1 || fcntl(1, F_GETFD) != -1)
            _exit(5);
        auto pid = spawn_tied_process({ program, {}, false, -1, -1 });
        // A returned pid means the failed exec was taken for a start, giving 3. EACCES is the
        // expected error and gives 0; another error gives 4.
        _exit(pid ? 3 : pid.error() == EACCES ? 0 : 4);
    }
    test::TempHome home;
    auto not_executable = home.path() / "plain.txt";
    test::write_file(not_executable, "not a program");
    // The link is resolved here because /proc/self/exe names whichever process reads it.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=RuntimeChild.ExecFailureIsReportedWhenStartedWithoutStandardDescriptors";
    std::string variable = "TAVREL_TEST_SPAWN_CLOSED_STDIO=" + not_executable.string();
    char* argv[] = { self.data(), filter.data(), nullptr };
    // The inner run gets this variable and nothing else of the environment. The strings behind
    // argv and envp are locals that must live until posix_spawn returns.
    char* envp[] = { variable.data(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(test::wait_exit(pid), 0) << "3: the failed exec was taken for a start; 4: another error; "
                                          "5: the descriptors were open";
}

TEST(RuntimeChild, DroppingKillsWithoutWaitingAndLeavesNoZombie)
{
    test::TempHome home;
    auto child = launch_llama_server(fake_settings(test::free_port()), home.path() / "runtime.log");
    ASSERT_TRUE(child);
    uint32_t pid = (*child)->pid();
    // The watch is taken before the child is dropped and still answers afterwards, so it does not
    // depend on the child object staying alive.
    auto watch = (*child)->watch();
    EXPECT_TRUE(test::process_alive(pid));
    EXPECT_FALSE(watch.exited());
    // Destroys the child object without calling stop() first.
    child->reset();
    EXPECT_TRUE(test::process_gone(pid));
    EXPECT_TRUE(watch.exited());
}

TEST(RuntimeChild, StopReturnsOnceReapedAndAnExitIsNoticed)
{
    test::TempHome home;
    auto child = launch_llama_server(fake_settings(test::free_port()), home.path() / "runtime.log");
    ASSERT_TRUE(child);
    uint32_t pid = (*child)->pid();
    (*child)->stop();
    // A zombie keeps its /proc entry until it is reaped, so a missing entry proves more than a
    // dead process would.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << "reaped before stop returns";
    (*child)->stop(); // a second stop does nothing

    // Set before the second launch, so that this server ends by itself and wait_reaped can succeed
    // without a stop().
    test::ScopedEnv code("FAKE_LLAMA_EXIT_CODE", "3");
    auto exiting = launch_llama_server(fake_settings(1), home.path() / "runtime.log");
    ASSERT_TRUE(exiting);
    EXPECT_TRUE((*exiting)->wait_reaped(30s));
    EXPECT_TRUE((*exiting)->watch().exited());
}

TEST(RuntimeChild, AChildThatIsEndingIsSeenSoAndItsExitHandlerCanBeAwaited)
{
    test::TempHome home;
    // Holds the exit handler open until the test sets the value. That creates a lasting state in
    // which the process has exited but its handler has not returned, which could otherwise be too
    // brief to observe.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    auto child = launch_llama_server(fake_settings(test::free_port()), home.path() / "runtime.log",
        [opened](uint64_t, ChildExit) { opened.wait(); });
    ASSERT_TRUE(child);
    auto watch = (*child)->watch();
    EXPECT_FALSE(watch.ending()) << "a server that runs is not ending";

    kill(pid_t((*child)->pid()), SIGKILL);
    ASSERT_TRUE(test::wait_until([&] { return watch.exited(); }));
    EXPECT_TRUE(watch.ending());
    // A limit of 0 ms makes this a plain question rather than a wait.
    EXPECT_FALSE(watch.wait_handled(0ms)) << "its exit handler has not returned";
    // Lets the handler return; until then the wait for it below could not succeed.
    gate.set_value();
    EXPECT_TRUE(watch.wait_handled(60s));
    EXPECT_TRUE((*child)->wait_reaped(60s));
}

// Gives each lookup test empty runtimes and bin folders and a fixed path that does not exist yet.
// The home member must stay first, since the paths after it are initialised from it.
class LlamaServerLookup : public ::testing::Test {
protected:
    test::TempHome home;
    std::filesystem::path runtimes = home.path() / "runtimes";
    std::filesystem::path bin = home.path() / "bin";
    std::filesystem::path fixed = home.path() / "fixed-llama-server";
    test::ScopedEnv path { "PATH", nullptr };

    void SetUp() override
    {
        std::filesystem::create_directories(runtimes);
        std::filesystem::create_directories(bin);
        // Only the test's bin folder is on PATH, so a which command exists only if the test writes
        // one there.
        setenv("PATH", bin.c_str(), 1);
    }

    // The fixed list holds a single path inside the temporary home, in place of real system
    // locations.
    Result<std::string> find(std::optional<std::string> configured)
    {
        return find_llama_server(configured, runtimes, { fixed.string() });
    }
};

// Walks down the order of preference: configured path, bundled server, the answer of which, fixed
// path. Each step takes away or spoils the better candidate so that the next one has to answer.
TEST_F(LlamaServerLookup, CandidatesInOrder)
{
    auto configured = home.path() / "configured";
    std::filesystem::create_directories(configured); // a directory counts: only existence matters
    EXPECT_EQ(find(configured.string()).value(), configured.string());

    auto bundled = runtimes / "llama.cpp" / "llama-server";
    std::filesystem::create_directories(bundled.parent_path());
    test::write_file(bundled, "");
    EXPECT_EQ(find((home.path() / "gone").string()).value(), bundled.string())
        << "a missing configured path is passed over";
    // Left in place, the bundled file would win and the which script below would not be consulted.
    std::filesystem::remove(bundled);

    write_script(bin / "which", "echo '  /somewhere/llama-server  '");
    EXPECT_EQ(find(std::nullopt).value(), "/somewhere/llama-server") << "trimmed, not checked for existence";

    // The script prints a usable path and then exits with 1, so the exit status must count as well
    // as the output.
    write_script(bin / "which", "echo /somewhere/llama-server; exit 1");
    test::write_file(fixed, "");
    EXPECT_EQ(find(std::nullopt).value(), fixed.string()) << "a failing which is passed over";

    // The output is a lone newline, which is empty once trimmed.
    write_script(bin / "which", "printf '\\n'");
    EXPECT_EQ(find(std::nullopt).value(), fixed.string()) << "an empty answer is passed over";
}

TEST_F(LlamaServerLookup, NothingFoundWithoutWhich)
{
    // The bin folder is empty here, so which itself cannot be started. That has to count as no
    // answer, and the search must go on to the fixed path, as the last check shows.
    auto result = find(std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
        "Runtime error: llama-server was not found (looked at runtime.binaryPath in config.json, "
            + (runtimes / "llama.cpp" / "llama-server").string()
            + ", on PATH and in /usr/local/bin). Build it with `make runtime` in the Tavrel Manager source folder, "
              "or set runtime.binaryPath in config.json to a llama-server of your own.");
    test::write_file(fixed, "");
    EXPECT_EQ(find(std::nullopt).value(), fixed.string());
}
