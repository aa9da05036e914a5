/*
 * Runs the built program as a child process in a temporary home and judges it by its exit status,
 * its output, its log and the files it leaves. Most tests write a config.json first, start the
 * program headless, wait until it is ready, send a stop signal, collect the exit status and only
 * then read what was written. The helpers at the top hold that sequence, with the wait for a
 * signal handler as its key step. Two tests stay in process or in a plain fork: the one for
 * argument matching and the one for core dumps.
 */
#include "app/startup.hpp"
#include "support/local_peers.hpp"
#include "support/processes.hpp"
#include "support/temp_home.hpp"
#include "support/waiting.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using tavrel::test::read_to_end;
using tavrel::test::wait_exit;

// Starts the program with HOME set and its standard error on a pipe.
tavrel::test::ProgramChild start(fs::path const& home, std::vector<std::string> args,
    std::vector<std::pair<std::string, std::optional<std::string>>> env = {})
{
    tavrel::test::ProgramStart how;
    how.args = std::move(args);
    how.env = std::move(env);
    return tavrel::test::start_program(home, how);
}

// Appends what a pseudo-terminal's other side has written so far (waiting up to `wait` for
// more); false once that side is closed.
bool read_pty(int master, std::string& out, int wait_ms = 0)
{
    // The wait applies to each poll, so output that keeps coming extends the call; it returns true
    // once a poll finds nothing within wait_ms.
    char buffer[4096];
    pollfd ready { master, POLLIN, 0 };
    while (::poll(&ready, 1, wait_ms) > 0) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        // On Linux, reading the master fails with EIO once the last descriptor of the terminal
        // side is closed, so an error counts as closed just like an end of file.
        if (n <= 0)
            return false;
        out.append(buffer, size_t(n));
    }
    return true;
}

// True once the process catches SIGTERM (it then handles a stop request).
bool catches_sigterm(pid_t pid)
{
    // The SigCgt line of /proc/<pid>/status holds the caught signals as 16 hexadecimal digits. The
    // label with its tab is 8 characters long, hence at + 8.
    std::string status = tavrel::test::read_file("/proc/" + std::to_string(pid) + "/status");
    auto at = status.find("SigCgt:\t");
    if (at == std::string::npos)
        return false;
    unsigned long long mask = std::stoull(status.substr(at + 8, 16), nullptr, 16);
    // Signal n is bit n - 1: SIGTERM is 15, so the bit is 14 and the mask to test is 0x4000.
    return mask & (1ull << (SIGTERM - 1));
}

// Waits until the headless run has its data directory and answers signals. Nothing more
// is needed before a stop signal: one that comes during start-up waits until start-up
// is done, so what the run lays out is all there when it ends.
void wait_until_serving(tavrel::test::ProgramChild const& child, fs::path const& home)
{
    EXPECT_TRUE(tavrel::test::wait_until([&] {
        // Both conditions are needed: the database shows that the data directory is laid out, and
        // without a handler SIGTERM would simply kill the process, so the exit status would not be
        // 0.
        return fs::exists(home / ".tavrel" / "tavrel.db") && catches_sigterm(child.pid);
    })) << "the program did not start";
}

// Runs headless until it serves, then sends SIGTERM.
std::pair<int, std::string> run_headless_briefly(fs::path const& home)
{
    auto child = start(home, { "--headless" });
    wait_until_serving(child, home);
    kill(child.pid, SIGTERM);
    int status = wait_exit(child.pid);
    // Read after the exit, when the child no longer holds its end of the pipe open.
    return { status, read_to_end(child.err_fd) };
}

}

TEST(Startup, FirstStartLaysOutTheDataDirectoryAndASecondChangesNothing)
{
    tavrel::test::TempHome home;
    auto [status, err] = run_headless_briefly(home.path());
    EXPECT_EQ(status, 0) << err;
    fs::path root = home.data_root();
    for (char const* dir : { "models", "runtimes", "logs", "skills", "indexes", "adapters", "registry-cache" })
        EXPECT_TRUE(fs::is_directory(root / dir)) << dir;
    // fs::perms::all covers the nine read, write and execute bits, so this demands exactly 0700:
    // nothing for the group or others.
    EXPECT_EQ(fs::status(root).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(root / "tavrel.db"));
    std::string config = tavrel::test::read_file(root / "config.json");
    EXPECT_EQ(config.front(), '{');
    // The closing brace is the very last byte, so the file has no newline at its end.
    EXPECT_EQ(config.back(), '}');
    // The time is kept as well as the text, since rewriting the same bytes would change only the
    // time.
    auto written = fs::last_write_time(root / "config.json");

    auto [again, err2] = run_headless_briefly(home.path());
    EXPECT_EQ(again, 0) << err2;
    EXPECT_EQ(tavrel::test::read_file(root / "config.json"), config);
    EXPECT_EQ(fs::last_write_time(root / "config.json"), written);
}

TEST(Startup, InvalidConfigWarnsAndIsLeftUntouched)
{
    tavrel::test::TempHome home;
    // No model file is laid out, so the start-up hook has nothing to activate and no reason to
    // write the configuration. The next test adds one and sees the file replaced.
    fs::create_directories(home.data_root());
    tavrel::test::write_file(home.data_root() / "config.json", "{ not json");
    auto [status, err] = run_headless_briefly(home.path());
    EXPECT_EQ(status, 0);
    EXPECT_NE(err.find("Warning: config.json is invalid, using defaults\n"), std::string::npos) << err;
    EXPECT_EQ(tavrel::test::read_file(home.data_root() / "config.json"), "{ not json");
}

TEST(Startup, UnreadableConfigIsSetAsideBeforeTheHookWritesOverIt)
{
    tavrel::test::TempHome home;
    fs::path root = home.data_root();
    fs::create_directories(root / "models");
    // A model to activate forces the hook to save the configuration, which is what puts the user's
    // file at risk.
    tavrel::test::write_file(root / "models" / "tiny.gguf", "GGUF");
    // The comma before the last brace is the only error; the log check below expects it to be
    // named.
    std::string const users = R"({"manager":{"apiPort":21001,"autoStartRuntime":false},})";
    tavrel::test::write_file(root / "config.json", users);
    auto child = start(home.path(), { "--headless" });
    // The set-aside copy is waited for by itself, so the stop signal cannot be sent before the
    // move has happened.
    EXPECT_TRUE(tavrel::test::wait_until([&] { return fs::exists(root / "config.json.invalid"); }));
    wait_until_serving(child, home.path());
    kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_exit(child.pid), 0);
    std::string err = read_to_end(child.err_fd);

    EXPECT_EQ(tavrel::test::read_file(root / "config.json.invalid"), users) << "the user's file is kept";
    auto written = nlohmann::json::parse(tavrel::test::read_file(root / "config.json"));
    EXPECT_EQ(written["activeModelId"], "tiny") << "the hook's activation was written in its place";
    EXPECT_NE(err.find("Warning: config.json is invalid, using defaults\n"), std::string::npos) << err;
    EXPECT_NE(err.find("it was moved to " + (root / "config.json.invalid").string()), std::string::npos) << err;
    std::string log = tavrel::test::read_file(root / "logs" / "tavrel.log");
    EXPECT_NE(log.find("[WARN] config.json is invalid, using defaults: trailing comma"), std::string::npos) << log;
    EXPECT_NE(log.find("[WARN] config.json could not be read; it was moved to"), std::string::npos) << log;
}

TEST(Startup, AFifoAsConfigIsUnreadableAndNeverWaitedOn)
{
    tavrel::test::TempHome home;
    fs::create_directories(home.data_root());
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A start that opened it like a plain file would hang and never get to its signal handler.
    ASSERT_EQ(mkfifo((home.data_root() / "config.json").c_str(), 0600), 0);
    auto [status, err] = run_headless_briefly(home.path());
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(err.find("Warning: config.json is invalid, using defaults\n"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_fifo(home.data_root() / "config.json")) << "nothing wrote over it";
    EXPECT_NE(tavrel::test::read_file(home.data_root() / "logs" / "tavrel.log").find("not a regular file"),
        std::string::npos);
}

TEST(Startup, AFileWhereADirectoryBelongsStopsWithStatus101)
{
    tavrel::test::TempHome home;
    fs::create_directories(home.data_root());
    tavrel::test::write_file(home.data_root() / "models", "in the way");
    // No signal is sent: the program has to end by itself when it cannot make its directories.
    auto child = start(home.path(), { "--headless" });
    int status = wait_exit(child.pid);
    std::string err = read_to_end(child.err_fd);
    EXPECT_EQ(status, 101);
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with this message. The same idiom is used for the other prefix checks.
    EXPECT_EQ(err.rfind("Failed to create ~/.tavrel/ directory structure: Io(", 0), 0u) << err;
}

TEST(Startup, SigintEndsAHeadlessRunCleanly)
{
    tavrel::test::TempHome home;
    auto child = start(home.path(), { "--headless" });
    wait_until_serving(child, home.path());
    // The wait above checks the handler for SIGTERM only; the exit status of 0 shows that SIGINT
    // is handled as well.
    kill(child.pid, SIGINT);
    EXPECT_EQ(wait_exit(child.pid), 0);
    read_to_end(child.err_fd);
}

TEST(Startup, OnlyTheExactHeadlessFlagCounts)
{
    // The misses are near ones: other case, an attached value, a single dash and a trailing space.
    // The flag may stand at a later position, after another argument.
    struct Case {
        std::vector<std::string> args;
        bool headless;
    };
    Case const cases[] = {
        { { "prog", "--headless" }, true },
        { { "prog", "--from-cli", "--headless" }, true },
        { { "prog", "--HEADLESS" }, false },
        { { "prog", "--headless=1" }, false },
        { { "prog", "-headless" }, false },
        { { "prog", "--headless " }, false },
    };
    for (auto const& c : cases) {
        std::vector<char*> argv;
        // The pointers lead into strings owned by cases, which outlive the call; the cast is
        // needed because argv's element type is not const.
        for (auto const& a : c.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        EXPECT_EQ(tavrel::has_exact_argument(static_cast<int>(argv.size()), argv.data(), "--headless"), c.headless)
            << c.args.back();
    }
}

TEST(Startup, HeadlessStartWithAutoStartRunsTheRuntimeAndStopsItAtExit)
{
    tavrel::test::TempHome home;
    fs::path root = home.data_root();
    fs::create_directories(root / "models");
    tavrel::test::write_file(root / "models" / "tiny.gguf", "GGUF");
    // A free port for the stand-in.
    int port = tavrel::test::free_port();
    // autoStartRuntime is on and no active model is named, so the runtime can start only after the
    // hook has activated tiny.gguf.
    std::string config = R"({"runtime":{"binaryPath":")" + tavrel::test::fake_llama_server_path() + R"(","port":)"
        + std::to_string(port) + R"(},"manager":{"autoStartRuntime":true}})";
    tavrel::test::write_file(root / "config.json", config);
    fs::path info = home.path() / "runtime-info.json";
    auto child = start(home.path(), { "--headless" }, { { "FAKE_LLAMA_INFO_FILE", info.string() } });

    // The start-up hook registers and activates tiny.gguf; two seconds later the runtime starts.
    ASSERT_TRUE(tavrel::test::wait_until([&] { return fs::exists(info); })) << "the runtime was not started";
    auto runtime = nlohmann::json::parse(tavrel::test::read_file(info));
    pid_t runtime_pid = runtime["pid"].get<pid_t>();
    // Signal 0 delivers nothing and only tests whether the process exists.
    EXPECT_EQ(kill(runtime_pid, 0), 0);

    // The runtime is up already, but the stop signal still waits for the handler, since a plain
    // kill would skip the orderly stop under test.
    wait_until_serving(child, home.path());
    kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_exit(child.pid), 0);
    read_to_end(child.err_fd);
    // A zombie still answers signal 0, so this passes only if the runtime has ended and has been
    // reaped too.
    EXPECT_NE(kill(runtime_pid, 0), 0) << "the runtime must stop with the program";
}

// The window toolkit is a module of its own: a headless run that serves maps none of it. Nor
// does it map what only some commands use, opened when first needed: libarchive with its
// compressors (a skill pack's unpacking), ICU (case mapping, character classes) and libsodium
// (the session's token, the offline sign-in's verifier, none of which a fresh home has). The
// program carries its C++ runtime (but for a sanitized build), so Debian's is not mapped.
TEST(Startup, HeadlessStartServesTheManagerApiWithoutTheWindowToolkit)
{
    tavrel::test::TempHome home;
    fs::create_directories(home.data_root());
    int port = tavrel::test::free_port();
    // The port is chosen here so that the client knows where to ask; the runtime is kept off so
    // that its status is predictable.
    tavrel::test::write_file(home.data_root() / "config.json",
        R"({"manager":{"apiPort":)" + std::to_string(port) + R"(,"autoStartRuntime":false}})");
    auto child = start(home.path(), { "--headless" });
    wait_until_serving(child, home.path());
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1);
    client.set_read_timeout(5);
    // The first request may come before the server listens. An unanswered reply converts to false,
    // and the wait below repeats the request until one is answered.
    auto reply = client.Get("/v1/status");
    ASSERT_TRUE(tavrel::test::wait_until([&] { return reply || (reply = client.Get("/v1/status")); }))
        << "the Manager API did not answer";
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(nlohmann::json::parse(reply->body)["runtime"]["status"], "stopped") << reply->body;

    // Read after a request has been answered, so whatever serving the API loads is mapped by now.
    std::string maps = tavrel::test::read_file("/proc/" + std::to_string(child.pid) + "/maps");
    // Guards the checks below: an empty text would contain none of the libraries and pass them
    // all.
    ASSERT_NE(maps.find("tavrel-manager"), std::string::npos) << "the maps of the running program were read";
    std::vector<char const*> unmapped { "libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk", "tavrel-shell",
        "libarchive", "libxml2", "liblzma", "libbz2", "libicuuc", "libicudata", "libsodium" };
    if (TAVREL_STATIC_CXX_RUNTIME)
        unmapped.insert(unmapped.end(), { "libstdc++", "libgcc_s" });
    // Names are given without their version endings, so a plain search finds a library whatever
    // its full file name.
    for (char const* library : unmapped)
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped in a headless run";
    kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_exit(child.pid), 0);
    read_to_end(child.err_fd);
}

TEST(Startup, NoCoreDumpCanBeTaken)
{
    // Done in a child because the effects would stick to the test program: a hard limit once
    // lowered to 0 cannot be raised again without privilege.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        tavrel::keep_out_of_core_dumps();
        rlimit core {};
        ::getrlimit(RLIMIT_CORE, &core);
        // _exit ends the child without running the exit handlers and buffers inherited from the
        // test program. The verdict travels back as the exit status, 0 for success.
        _exit(prctl(PR_GET_DUMPABLE) == 0 && core.rlim_cur == 0 && core.rlim_max == 0 ? 0 : 1);
    }
    EXPECT_EQ(wait_exit(child), 0) << "not dumpable, with a core size limit of 0";
}

TEST(Startup, FailuresNobodySeesLeaveALineInTheLog)
{
    tavrel::test::TempHome home;
    fs::path root = home.data_root();
    fs::create_directories(root / "models");
    tavrel::test::write_file(root / "models" / "tiny.gguf", "GGUF");
    // The API's port is taken, and the runtime's program does not exist.
    tavrel::test::HeldPort taken;
    ASSERT_NE(taken.port(), 0);
    // binaryPath leads to a file that does not exist, and apiPort is held by this test for its
    // whole length, so both failures are certain to happen.
    tavrel::test::write_file(root / "config.json",
        R"({"runtime":{"binaryPath":")" + (home.path() / "no-such-server").string() + R"("},"manager":{"apiPort":)"
            + std::to_string(taken.port()) + R"(,"autoStartRuntime":true}})");
    auto child = start(home.path(), { "--headless" });
    fs::path log = root / "logs" / "tavrel.log";
    // The check for the file comes first because the wait below already polls before the program
    // has made its log.
    auto logged = [&](std::string const& text) {
        return fs::exists(log) && tavrel::test::read_file(log).find(text) != std::string::npos;
    };
    // Auto-start is the late step, so its line is the one waited for. Both lines are then checked
    // in full after the exit, when the log is complete.
    EXPECT_TRUE(tavrel::test::wait_until([&] { return logged("Auto-start: llama-server was not found"); }));
    kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_exit(child.pid), 0);
    read_to_end(child.err_fd);
    EXPECT_TRUE(logged("[WARN] Failed to bind Manager API on port")) << tavrel::test::read_file(log);
    EXPECT_TRUE(logged("[WARN] Auto-start: llama-server was not found; the runtime was not started"))
        << tavrel::test::read_file(log);
}

TEST(Startup, AWindowStartWithoutItsModuleStopsWithStatus101NamingTheModule)
{
    tavrel::test::TempHome home;
    // The program looks for its window module relative to its own place. From a bin directory that
    // is ../lib/tavrel-manager, which this fresh home does not have.
    fs::path alone = home.path() / "bin" / "tavrel-manager";
    fs::create_directories(alone.parent_path());
    fs::copy_file(tavrel::test::program_path(), alone);
    fs::create_directories(home.data_root());
    tavrel::test::write_file(home.data_root() / "config.json",
        R"({"manager":{"apiPort":)" + std::to_string(tavrel::test::free_port()) + R"(,"autoStartRuntime":false}})");
    // No arguments are given, so this is a start with a window and not a headless one.
    tavrel::test::ProgramStart how;
    how.program = alone.native();
    auto child = tavrel::test::start_program(home.path(), how);
    int status = wait_exit(child.pid);
    std::string err = read_to_end(child.err_fd);
    EXPECT_EQ(status, 101);
    // What follows the colon is the reason the module cannot be loaded, so only the text up to
    // there is compared.
    std::string expected = "Failed to run the application: the window module "
        + (home.path() / "lib" / "tavrel-manager" / "tavrel-shell.so").native() + " cannot be loaded: ";
    EXPECT_EQ(err.rfind(expected, 0), 0u) << err;
}

TEST(Terminal, AStartSaysWhereTheLogIsAndWhereTheManagerApiServesOrWhyItDoesNot)
{
    tavrel::test::HeldPort taken;
    ASSERT_NE(taken.port(), 0);
    struct Case {
        char const* name;
        uint16_t port;
        std::string told;
    };
    uint16_t const free = tavrel::test::free_port();
    // The free port is matched up to the line's end. For the taken one the text stops at the
    // bracket, since the reason inside it is left open.
    Case const cases[] = {
        { "a free port", free, "Manager API: http://127.0.0.1:" + std::to_string(free) + "\n" },
        { "a taken port", taken.port(),
            "Manager API: not serving: port " + std::to_string(taken.port()) + " cannot be bound (" },
    };
    for (auto const& c : cases) {
        tavrel::test::TempHome home;
        fs::create_directories(home.data_root());
        tavrel::test::write_file(home.data_root() / "config.json",
            R"({"manager":{"apiPort":)" + std::to_string(c.port) + R"(,"autoStartRuntime":false}})");
        fs::path out = home.path() / "terminal.txt";
        tavrel::test::ProgramStart how;
        how.args = { "--headless" };
        // Collects the output in a file, which can be read over and over while the program runs; a
        // pipe would give each byte only once.
        how.output_file = out;
        auto child = tavrel::test::start_program(home.path(), how);
        auto terminal = [&] { return tavrel::test::read_file(out); };
        // The signal waits for this line, so the stop cannot come before the program has told how
        // the API fares.
        EXPECT_TRUE(tavrel::test::wait_until([&] { return terminal().find("Manager API: ") != std::string::npos; }))
            << c.name;
        kill(child.pid, SIGTERM);
        EXPECT_EQ(wait_exit(child.pid), 0) << c.name;
        std::string text = terminal();
        EXPECT_EQ(text.rfind("Log file: " + (home.data_root() / "logs" / "tavrel.log").string() + "\n", 0), 0u)
            << c.name << ": the first line names the log\n"
            << text;
        EXPECT_NE(text.find(c.told), std::string::npos) << c.name << "\n" << text;
        // First and last occurrence being at the same place means there is exactly one.
        EXPECT_EQ(text.find("Manager API: "), text.rfind("Manager API: ")) << c.name << ": told once\n" << text;
    }
}

// A terminal for the program: a pseudo-terminal the test reads, against a plain file.
TEST(Terminal, WarningsReachATerminalAndNewsIsToldOnce)
{
    tavrel::test::HeldPort taken;
    ASSERT_NE(taken.port(), 0);
    // The same set-up runs twice, with only the kind of output changed, so any difference in what
    // is told comes from that.
    for (bool on_terminal : { true, false }) {
        tavrel::test::TempHome home;
        fs::create_directories(home.data_root());
        tavrel::test::write_file(home.data_root() / "config.json",
            R"({"runtime":{"binaryPath":")" + (home.path() / "no-such-server").string() + R"("},"manager":{"apiPort":)"
                + std::to_string(taken.port()) + R"(,"autoStartRuntime":false}})");
        int master = -1, terminal = -1;
        ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
        tavrel::test::ProgramStart how;
        how.args = { "--headless" };
        fs::path out = home.path() / "terminal.txt";
        if (on_terminal)
            how.terminal_fd = terminal;
        else
            how.output_file = out;
        // The test's own copy of the terminal side is closed right after the start. Were it left
        // open, the master would never report the other side as closed, and the last read loop
        // would run through all its waits.
        auto child = tavrel::test::start_program(home.path(), how);
        ::close(terminal);
        fs::path log = home.data_root() / "logs" / "tavrel.log";
        std::string on_pty;
        EXPECT_TRUE(tavrel::test::wait_until([&] {
            // Reading on each round keeps the terminal's buffer from filling up, which would block
            // the program in a write.
            read_pty(master, on_pty);
            return tavrel::test::read_file(log).find("[WARN] No model can run: llama-server was not found")
                != std::string::npos;
        })) << "a missing runtime is a warning";
        kill(child.pid, SIGTERM);
        EXPECT_EQ(wait_exit(child.pid), 0);
        // Fetches what is left after the exit. It stops once the terminal is closed, and after 25
        // rounds at the latest, which is 5 seconds if each one waits its full 200 ms.
        for (int i = 0; on_terminal && i < 25 && read_pty(master, on_pty, 200); ++i) { }
        ::close(master);
        std::string told = on_terminal ? on_pty : tavrel::test::read_file(out);
        std::string const where = on_terminal ? "on a terminal:\n" : "in a file:\n";
        // The comparison covers both rounds: the warning must be on the terminal and must be
        // missing from the plain file, although the log has it either way.
        EXPECT_EQ(told.find("[WARN] No model can run: llama-server was not found") != std::string::npos, on_terminal)
            << where << told;
        EXPECT_NE(told.find("Manager API: not serving"), std::string::npos) << where << told;
        EXPECT_EQ(told.find("Failed to bind"), std::string::npos) << "told once, not again as a warning\n" << told;
        EXPECT_EQ(told.find("[INFO]"), std::string::npos) << "information stays in the log\n" << told;
    }
}

TEST(Startup, FindRuntimePrintsTheServerAStartWouldRunOrSaysThereIsNone)
{
    tavrel::test::TempHome home;
    auto empty_bin = home.path() / "empty-bin";
    fs::create_directories(empty_bin);
    fs::create_directories(home.data_root());
    // An empty directory as the whole PATH keeps a llama-server installed on the machine from
    // being found through it.
    std::vector<std::pair<std::string, std::optional<std::string>>> env { { "PATH", empty_bin.string() } };
    // A fixed path is searched whatever PATH says, so a server there would spoil the first half of
    // the test.
    if (fs::exists("/usr/local/bin/llama-server"))
        GTEST_SKIP() << "a llama-server is installed at a fixed path";

    // Comes before config.json is written, while nothing names a server; the exit status is then
    // 1.
    auto none = start(home.path(), { "--find-runtime" }, env);
    EXPECT_NE(read_to_end(none.err_fd).find("llama-server was not found"), std::string::npos);
    EXPECT_EQ(wait_exit(none.pid), 1);

    auto own = home.path() / "my-llama-server";
    // An empty file is enough, because the command prints the path and does not run the server.
    tavrel::test::write_file(own, "");
    tavrel::test::write_file(home.data_root() / "config.json",
        R"({"runtime":{"binaryPath":")" + own.string() + R"("}})");
    tavrel::test::ProgramStart how;
    how.args = { "--find-runtime" };
    how.env = env;
    how.output_file = home.path() / "out.txt";
    auto found = tavrel::test::start_program(home.path(), how);
    EXPECT_EQ(wait_exit(found.pid), 0);
    // The whole output is compared, so a warning or a second line beside the path would fail the
    // test.
    EXPECT_EQ(tavrel::test::read_file(home.path() / "out.txt"), own.string() + "\n");
}
