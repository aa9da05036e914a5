// The program as `cmake --install` lays it out under a prefix (a scratch one with a space in
// its name), started from there the way a desktop's menu starts it.

#include "support/local_peers.hpp"
#include "support/processes.hpp"
#include "support/temp_home.hpp"
#include "support/waiting.hpp"
#include "support/xvfb_display.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawn so the
// child gets this process's environment.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tavrel;

namespace {

// A status of -1 covers a pipe that could not be made, a program that could not be started and a
// child ended by a signal, so a test that expects 0 fails in each case.
struct Ran {
    int status = -1;
    std::string output; // standard output and error
};

// Runs a program to its end and collects what it printed. posix_spawn does not search PATH, so
// args must hold at least the program's path as its first element.
Ran run_command(std::vector<std::string> args)
{
    int out[2];
    // Both pipe ends close by themselves when the child executes its program. The copies made at 1
    // and 2 below do not inherit that flag, so the child still has its output.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    Ran ran;
    // Reading comes before waiting: a child that fills the pipe would block and never exit. The
    // write end had to be closed here first, or the end of the output would never be seen.
    ran.output = test::read_to_end(out[0]);
    // Without a child there is nothing to wait for, and the status stays -1.
    if (spawned != 0)
        return ran;
    int status = 0;
    ::waitpid(pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// Every file under `root`, as paths relative to it.
std::set<std::string> files_under(fs::path const& root)
{
    std::set<std::string> files;
    // Directories are skipped, so an empty one left by the install goes unnoticed.
    for (auto const& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory())
            files.insert(fs::relative(entry.path(), root).string());
    return files;
}

// Each test gets its own scratch folder and a fresh install in it. The members build on one
// another in declaration order, so scratch must stay first and prefix before program and entry.
class Installed : public ::testing::Test {
protected:
    test::TempHome scratch;
    fs::path prefix = scratch.path() / "my programs";
    fs::path home = scratch.path() / "home";
    fs::path program = prefix / "bin" / "tavrel-manager";
    fs::path entry = prefix / "share" / "applications" / "tavrel-manager.desktop";
    uint16_t api_port = test::free_port();

    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, and the output of cmake is
        // shown as the reason.
        Ran install = run_command({ TAVREL_CMAKE, "--install", TAVREL_BUILD_DIR, "--prefix", prefix.string() });
        ASSERT_EQ(install.status, 0) << install.output;
        fs::create_directories(home / ".tavrel");
        test::write_file(home / ".tavrel" / "config.json",
            R"({"manager":{"apiPort":)" + std::to_string(api_port) + R"(,"autoStartRuntime":false}})");
    }

    // The caller owns the started process and has to stop it and wait for it.
    pid_t start(std::vector<std::string> args, std::string const& display = {})
    {
        test::ProgramStart how;
        how.program = program.string();
        how.args = std::move(args);
        how.output_file = scratch.path() / "terminal.txt";
        // An empty display gives DISPLAY no value, as for WAYLAND_DISPLAY, so a test does not
        // depend on the desktop it is run from.
        how.env = { { "NO_AT_BRIDGE", "1" }, { "WAYLAND_DISPLAY", std::nullopt },
            { "DISPLAY", display.empty() ? std::nullopt : std::optional(display) } };
        return test::start_program(home, how).pid;
    }

    std::string terminal() { return test::read_file(scratch.path() / "terminal.txt"); }
    // The file is read again on every call, which lets wait_until poll for text that comes later.
    bool told(std::string const& text) { return terminal().find(text) != std::string::npos; }
};

}

TEST_F(Installed, EachPartIsWhereADesktopLooksForItAndNothingElseShips)
{
    std::set<std::string> const expected = {
        "bin/tavrel-manager",
        "lib/tavrel-manager/tavrel-shell.so",
        "share/applications/tavrel-manager.desktop",
        "share/icons/hicolor/scalable/apps/tavrel-manager.svg",
    };
    auto files = files_under(prefix);
    // Resources are installed only when the tree has any.
    std::erase_if(files, [](std::string const& f) { return f.starts_with("share/tavrel-manager/"); });
    EXPECT_EQ(files, expected) << "no test program, stand-in or build file ships";
    EXPECT_EQ(::access(program.c_str(), X_OK), 0);
    EXPECT_NE(test::read_file(prefix / "share/icons/hicolor/scalable/apps/tavrel-manager.svg").find("<svg"),
        std::string::npos);
}

TEST_F(Installed, TheDesktopEntryValidatesAndStartsTheInstalledProgramByItsPath)
{
    Ran validate = run_command({ TAVREL_DESKTOP_FILE_VALIDATE, entry.string() });
    EXPECT_EQ(validate.status, 0) << validate.output;
    EXPECT_EQ(validate.output, "") << "no error, warning or hint";
    std::string text = test::read_file(entry);
    // The newlines around the text make it match a whole line. The quotes matter because the
    // prefix contains "my programs": unquoted, the path would split at the space.
    EXPECT_NE(text.find("\nExec=\"" + program.string() + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=tavrel-manager\n"), std::string::npos) << text;
}

TEST_F(Installed, TheInstalledProgramRunsHeadlessAndSaysWhereItServes)
{
    pid_t pid = start({ "--headless" });
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(
        test::wait_until([&] { return told("Manager API: http://127.0.0.1:" + std::to_string(api_port)); }, 60s))
        << terminal();
    EXPECT_TRUE(told("Log file: " + (home / ".tavrel" / "logs" / "tavrel.log").string() + "\n")) << terminal();
    // An unhandled SIGTERM would kill the process, so a status of 0 asks for an orderly shutdown.
    kill(pid, SIGTERM);
    EXPECT_EQ(test::wait_exit(pid), 0) << terminal();
}

TEST_F(Installed, TheInstalledWindowLoadsItsModuleFromLib)
{
    test::XvfbDisplay xvfb(TAVREL_XVFB, "1024x768x24");
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    pid_t pid = start({}, xvfb.display());
    ASSERT_GT(pid, 0);
    std::string const module = (prefix / "lib" / "tavrel-manager" / "tavrel-shell.so").string();
    // Linux lists the files mapped into a process here. Looking for the full path under the prefix
    // tells the installed module from a copy in the build tree.
    std::string const maps = "/proc/" + std::to_string(pid) + "/maps";
    EXPECT_TRUE(test::wait_until([&] { return test::read_file(maps).find(module) != std::string::npos; }, 120s))
        << terminal();
    kill(pid, SIGTERM);
    EXPECT_EQ(test::wait_exit(pid), 0) << terminal();
}
