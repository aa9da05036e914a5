/*
 * Exercises the update commands and the restart of the process. The download and install commands
 * only have their waits and null answers checked, with delays shortened through AppOptions where
 * the defaults are not needed. Restarting is tested in two halves: the command must reach the
 * application handle, and restart_process() must replace a forked child with the same program,
 * using the arguments saved beforehand.
 */
#include "account/update_info.hpp"
#include "app/restart_process.hpp"
#include "support/command_call.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"
#include "support/test_state.hpp"
#include "util/build_info.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace tavrel;
using namespace std::chrono;

namespace {
// A state whose update commands wait 300 ms and 100 ms.
struct ShortDelays {
    // Declared before the state, which needs its path, and so destroyed after the fixture has let
    // go of the state.
    test::TempHome home;
    std::shared_ptr<AppState> state = test::make_state(home.path(), {}, std::nullopt,
        AppOptions { .update_delays = { milliseconds(300), milliseconds(100) } });
};

}

TEST(UpdateCommands, CheckAlwaysReportsTheRunningVersion)
{
    // No state is passed, so this command has to answer without one.
    auto reply = test::call_command(nullptr, "check_for_update");
    ASSERT_EQ(reply.kind, Reply::Kind::Ok);
    EXPECT_EQ(reply.value.dump(),
        R"({"available":false,"currentVersion":")" + std::string(program_version()) + R"(","latestVersion":")"
            + std::string(program_version()) + R"(","releaseNotes":null,"downloadSize":null})");
}

TEST(UpdateCommands, DownloadAndInstallAnswerNullAfterTheirWaits)
{
    // The default waits are read from a fresh AppOptions, so nothing has to sit through them.
    EXPECT_EQ(AppOptions {}.update_delays.download, milliseconds(2000));
    EXPECT_EQ(AppOptions {}.update_delays.install, milliseconds(500));
    ShortDelays delays;
    for (auto [name, wait] :
        { std::pair { "download_update", milliseconds(300) }, std::pair { "install_update", milliseconds(100) } }) {
        auto started = steady_clock::now();
        auto reply = test::call_command(delays.state, name);
        // Only the lower limit is checked, because a busy machine can stretch the call by any
        // amount.
        EXPECT_GE(steady_clock::now() - started, wait) << name;
        ASSERT_EQ(reply.kind, Reply::Kind::Ok) << name;
        EXPECT_TRUE(reply.value.is_null()) << name;
    }
}

TEST(UpdateCommands, OverlappingDownloadsWaitSideBySide)
{
    // One after the other, two downloads take at least twice the wait by construction; side by
    // side they take one wait plus the calls' own time, which only a fault makes a second wait.
    auto const wait = milliseconds(2000);
    test::TempHome home;
    auto state
        = test::make_state(home.path(), {}, std::nullopt, AppOptions { .update_delays = { wait, milliseconds(100) } });
    auto started = steady_clock::now();
    // The async policy gives each call its own thread. The default policy may put a call off until
    // get(), and then the two would run in turn and take at least 4000 ms.
    auto first = std::async(std::launch::async, [&] { return test::call_command(state, "download_update"); });
    auto second = std::async(std::launch::async, [&] { return test::call_command(state, "download_update"); });
    first.get();
    second.get();
    auto elapsed = steady_clock::now() - started;
    EXPECT_LT(elapsed, 2 * wait);
}

TEST(UpdateCommands, RestartGoesThroughTheApplicationHandle)
{
    // The recording handle counts the restart, so the test process itself stays up.
    auto handle = std::make_shared<test::RecordingAppHandle>();
    test::call_command(nullptr, "restart_app", json::object(), handle);
    EXPECT_EQ(handle->restarts(), 1);
}

TEST(RestartProcess, StartsAgainWithTheSameArguments)
{
    auto arguments = process_arguments();
    ASSERT_FALSE(arguments.empty());
    // Nothing has been saved by this test yet, so the arguments must still name the test program.
    EXPECT_NE(arguments[0].find("test_account"), std::string::npos) << arguments[0];
    char first[] = "tavrel-manager";
    char second[] = "--headless";
    char* argv[] = { first, second };
    // The saved list stays in force after this test. The next one saves its own before it
    // restarts.
    save_process_arguments(2, argv);
    EXPECT_EQ(process_arguments(), (std::vector<std::string> { "tavrel-manager", "--headless" }));
}

TEST(RestartProcess, ReplacesTheProcessWithTheSameProgram)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    if (child == 0) {
        // Descriptors 0 to 2 stay open when the program is replaced, so what the new program
        // prints arrives in the pipe.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        // This name leads to no program, so the restart has to find the executable by other means
        // than the first argument.
        char name[] = "again";
        // Listing prints the test names and exits without running them, so the new program does
        // not fork again.
        char list[] = "--gtest_list_tests";
        char filter[] = "--gtest_filter=RestartProcess.*";
        char* argv[] = { name, list, filter };
        save_process_arguments(3, argv);
        restart_process();
        // Reached only if the restart returns. The status 99 then fails the check below, and _exit
        // skips the exit handlers copied from the parent.
        _exit(99);
    }
    // While the parent holds a write end, read() never reports the end of the data and the loop
    // below would not finish.
    close(out[1]);
    std::string listing;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        listing.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The listing names this test only if the saved arguments reached the new program.
    EXPECT_NE(listing.find("ReplacesTheProcessWithTheSameProgram"), std::string::npos) << listing;
}
