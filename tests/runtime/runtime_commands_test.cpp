#include "runtime_fixture.hpp"

#include "runtime/llama_server.hpp"
#include "runtime/runtime_absence.hpp"
#include "support/command_call.hpp"

#include <sys/stat.h>

#include <future>
#include <thread>

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

// Adds nothing to the fixture; TEST_F takes the suite's name from the class.
class StartRuntime : public test::RuntimeFixture { };

}

TEST_F(StartRuntime, EmitsStartingThenRunningAndAnswersTheRunningStatus)
{
    install_model("tiny");
    set_active("tiny");
    test::ScopedEnv load("FAKE_LLAMA_LOAD_MS", "100");
    auto reply = call("start_runtime");
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << test::error_message_of(reply);
    auto const& value = reply.value;
    EXPECT_EQ(value["status"], "running");
    EXPECT_EQ(value["port"], port);
    EXPECT_EQ(value["activeModelId"], "tiny");
    EXPECT_TRUE(value["startedAt"].is_string());
    EXPECT_TRUE(value["error"].is_null());
    uint32_t pid = value["pid"].get<uint32_t>();
    EXPECT_TRUE(test::process_alive(pid));
    EXPECT_EQ(slot_pid(), pid);
    // The whole list is compared, so an extra, missing or swapped event fails the test. The pid
    // and port appear only once the server is running.
    EXPECT_EQ(app->lines(),
        (std::vector<std::string> {
            R"(runtime_status_changed {"modelId":"tiny","status":"starting"})",
            "runtime_status_changed {\"modelId\":\"tiny\",\"pid\":" + std::to_string(pid)
                + ",\"port\":" + std::to_string(port) + ",\"status\":\"running\"}",
        }));
    EXPECT_EQ(call("get_runtime_status").value, value);

    // The second start must hand back the same pid and startedAt, which shows that no new process
    // replaced the first.
    auto again = call("start_runtime");
    EXPECT_EQ(again.value, value) << "a start while running answers the current status";
    EXPECT_EQ(app->events().size(), 2u) << "and emits nothing";
    EXPECT_EQ(slot_pid(), pid);
}

TEST_F(StartRuntime, PreconditionsFailWithoutChangingAnything)
{
    auto not_executable = home.path() / "llama-server.txt";
    test::write_file(not_executable, "not a program");
    // Mode 0644 has no execute bit, so the file is found but running it fails with EACCES, error
    // 13.
    chmod(not_executable.c_str(), 0644);
    auto empty_bin = home.path() / "empty-bin";
    std::filesystem::create_directories(empty_bin);
    test::ScopedEnv path("PATH", empty_bin.c_str()); // no which, no llama-server
    install_model("tiny");
    struct Case {
        char const* name;
        std::optional<std::string> active;
        std::optional<std::string> binary;
        std::string message;
    };
    // The cases get further one by one: the first has no active id, the second an id without an
    // installed row, and the third an installed model but no program at the configured path.
    Case const cases[] = {
        { "no active model", std::nullopt, test::fake_llama_server_path(),
            "Runtime error: No active model set. Install and select a model first." },
        { "model not installed", "ghost", test::fake_llama_server_path(),
            "Runtime error: Model 'ghost' not found in installed models. Install it first." },
        { "no program", "tiny", (home.path() / "missing").string(),
            "Runtime error: " + llama_server_not_found_text(state->data_paths.runtimes_dir) },
    };
    for (auto const& c : cases) {
        // A llama-server installed at this path could be found in place of the missing one, and
        // then the expected "not found" error would not come.
        if (std::string(c.name) == "no program" && std::filesystem::exists("/usr/local/bin/llama-server"))
            continue;
        set_active(c.active);
        set_binary(c.binary);
        auto reply = call("start_runtime");
        ASSERT_EQ(reply.kind, Reply::Kind::Error) << c.name;
        EXPECT_EQ(reply.value["code"], "RUNTIME_ERROR") << c.name;
        EXPECT_EQ(reply.value["message"], c.message) << c.name;
        // A default status and an empty event list show that these failures come before the start
        // is announced.
        EXPECT_EQ(status(), RuntimeStatus {}) << c.name;
        EXPECT_TRUE(app->events().empty()) << c.name;
    }

    // This failure comes later than those in the loop: the model and the file are both there, so
    // "starting" is already sent when the spawn fails. The status therefore ends in Error and
    // keeps the port and the model id.
    set_active("tiny");
    set_binary(not_executable.string());
    auto reply = call("start_runtime");
    EXPECT_EQ(test::error_message_of(reply),
        "Runtime error: Failed to spawn llama-server: Permission denied (os error 13). Binary path: "
            + not_executable.string());
    // The status has a shorter text than the reply, which also names the binary path.
    RuntimeStatus failed { RuntimeState::Error, std::nullopt, port, "tiny", std::nullopt,
        "Failed to spawn runtime: Permission denied (os error 13)" };
    EXPECT_EQ(status(), failed);
    // No error event follows the "starting" one; the caller learns of the failure from the reply
    // and the status.
    EXPECT_EQ(app->lines(),
        (std::vector<std::string> { R"(runtime_status_changed {"modelId":"tiny","status":"starting"})" }));
    EXPECT_FALSE(slot_pid());
}

TEST_F(StartRuntime, NeverReadyServerIsKilledAndTheStatusSaysSo)
{
    install_model("tiny");
    set_active("tiny");
    // The file named here must be the one given in FAKE_LLAMA_INFO_FILE below, because the hook
    // before each probe waits for it. With two different paths every probe would first sit out the
    // 30 second limit.
    state->options.runtime_waits = test::waits_once_up(home.path() / "info.json", port);
    test::ScopedEnv never("FAKE_LLAMA_NEVER_READY", "1");
    test::ScopedEnv info("FAKE_LLAMA_INFO_FILE", (home.path() / "info.json").c_str());
    auto reply = call("start_runtime");
    EXPECT_EQ(test::error_message_of(reply),
        "Runtime error: Runtime failed to start. Check that the model file exists and the binary is correct. (the end "
        "of runtime.log: build: fake llama-server | main: server is listening on http://127.0.0.1:"
            + std::to_string(port) + ")");
    RuntimeStatus failed { RuntimeState::Error, std::nullopt, port, "tiny", std::nullopt,
        "Runtime failed to become ready within 50 milliseconds" }; // 10 attempts, 5 ms before each
    EXPECT_EQ(status(), failed);
    EXPECT_FALSE(slot_pid());
    // The hook has already waited for this file, so it is read at once. The pid has to come from
    // there, as the slot is empty after the failed start.
    auto pid = test::wait_for_json_file(home.path() / "info.json")["pid"].get<uint32_t>();
    // With a limit of 0 ms process_gone gives no time to catch up: a process still listed in
    // /proc, even as a zombie, fails the check.
    EXPECT_TRUE(test::process_gone(pid, 0ms)) << "killed and reaped before the answer";
    EXPECT_EQ(app->events().size(), 1u) << "only starting";
}

TEST_F(StartRuntime, ServerThatFloodsItsOutputBecomesReady)
{
    install_model("tiny");
    set_active("tiny");
    // Four million bytes are far more than a Linux pipe holds by default (64 KiB). If the output
    // went into a pipe that nobody read, the server would block while writing and never become
    // ready.
    test::ScopedEnv flood("FAKE_LLAMA_FLOOD_BYTES", "4000000");
    auto reply = call("start_runtime");
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << test::error_message_of(reply);
    auto logs = call("read_runtime_logs");
    ASSERT_EQ(logs.kind, Reply::Kind::Ok) << test::error_message_of(logs);
    // The command returns at most 100 lines, taken from the start of the log: the build line,
    // written first, is still entry 0 after the flood.
    ASSERT_EQ(logs.value.size(), 100u);
    EXPECT_EQ(logs.value[0], "build: fake llama-server");
}

TEST_F(StartRuntime, AStartDuringAStartSharesItsOutcome)
{
    install_model("tiny");
    set_active("tiny");
    // The load time keeps the first start in the Starting state long enough for the second call to
    // meet it there.
    test::ScopedEnv load("FAKE_LLAMA_LOAD_MS", "300");
    auto first = std::async(std::launch::async, [&] { return call("start_runtime"); });
    // Without this wait the second call could arrive first, or before any start had begun, and the
    // test would not show that a start in progress is joined.
    ASSERT_TRUE(test::wait_until([&] { return status().status == RuntimeState::Starting; }));
    auto second = call("start_runtime");
    auto a = first.get();
    ASSERT_EQ(a.kind, Reply::Kind::Ok) << test::error_message_of(a);
    ASSERT_EQ(second.kind, Reply::Kind::Ok) << test::error_message_of(second);
    EXPECT_EQ(a.value, second.value) << "one server, one answer";
    // value_or(0) makes an empty slot a failed comparison instead of an access to a missing value.
    EXPECT_EQ(a.value["pid"], slot_pid().value_or(0));
    EXPECT_EQ(app->events().size(), 2u) << "one starting, one running";
}

TEST_F(StartRuntime, StopFromEveryState)
{
    // Replies are compared as text, so the order of the fields is checked along with their values,
    // and fields without a value must be null, not left out.
    auto stopped = R"({"status":"stopped","pid":null,"port":null,"activeModelId":null,"startedAt":null,"error":null})";
    EXPECT_EQ(call("stop_runtime").value.dump(), stopped) << "nothing running";

    install_model("tiny");
    set_active("tiny");
    auto running = call("start_runtime");
    ASSERT_EQ(running.kind, Reply::Kind::Ok) << test::error_message_of(running);
    auto pid = running.value["pid"].get<uint32_t>();
    EXPECT_EQ(call("stop_runtime").value.dump(), stopped);
    EXPECT_TRUE(test::process_gone(pid, 0ms)) << "stopped and reaped before the answer";
    EXPECT_FALSE(slot_pid());

    // Sets the error state directly, with no process behind it, so this stop has only the status
    // to reset.
    state->runtime().overwrite_status_for_testing(
        RuntimeStatus { RuntimeState::Error, std::nullopt, port, "tiny", std::nullopt, "boom" });
    EXPECT_EQ(call("stop_runtime").value.dump(), stopped) << "an error state is cleared";
}

TEST_F(StartRuntime, StopDuringTheReadinessWaitEndsStopped)
{
    install_model("tiny");
    set_active("tiny");
    test::ScopedEnv never("FAKE_LLAMA_NEVER_READY", "1");
    auto waits = test::quick_runtime_waits();
    waits.attempt_interval = 10min; // only the stop can end this wait
    state->options.runtime_waits = waits;
    auto start = std::async(std::launch::async, [&] { return call("start_runtime"); });
    // Waits for the pid and not for the Starting status, which is already set before the process
    // is spawned; a stop sent then could come before there is a child to kill.
    ASSERT_TRUE(test::wait_until([&] { return slot_pid().has_value(); }));
    auto pid = *slot_pid();
    auto stopped = call("stop_runtime");
    EXPECT_EQ(stopped.value["status"], "stopped");
    EXPECT_TRUE(test::process_gone(pid, 0ms));
    // The start is collected after the stop has answered. Its reply is an error, but it must not
    // write that error into the status, which the next check expects to be the default one.
    auto reply = start.get();
    EXPECT_EQ(test::error_message_of(reply), "Runtime error: Runtime start was cancelled by a later request");
    EXPECT_EQ(status(), RuntimeStatus {}) << "the stop has the last word";
    EXPECT_FALSE(slot_pid());
}

TEST_F(StartRuntime, SetBinaryPathNeedsAnEntryAtThePath)
{
    auto missing = (home.path() / "nowhere").string();
    EXPECT_EQ(test::error_message_of(call("set_runtime_binary_path", { { "path", missing } })),
        "Runtime error: Binary not found: " + missing);
    // The fixture sets its configuration in memory only, so a file here could come only from the
    // refused command.
    EXPECT_FALSE(std::filesystem::exists(state->data_paths.config_file)) << "nothing written";
    EXPECT_EQ(state->config.snapshot().runtime.binary_path, test::fake_llama_server_path());

    // A directory is accepted as well: the command checks that something exists at the path, not
    // that it can be run. The new path must reach both the configuration in memory and the file.
    auto directory = home.path().string();
    auto reply = call("set_runtime_binary_path", { { "path", directory } });
    EXPECT_EQ(reply.kind, Reply::Kind::Ok);
    EXPECT_TRUE(reply.value.is_null());
    EXPECT_EQ(state->config.snapshot().runtime.binary_path, directory);
    EXPECT_EQ(config_file()["runtime"]["binaryPath"], directory);
}

TEST_F(StartRuntime, ReadRuntimeLogs)
{
    auto log = state->data_paths.logs_dir / "runtime.log";
    EXPECT_EQ(call("read_runtime_logs").value, json::array()) << "no file";
    struct Case {
        std::string content;
        json lines;
    };
    std::string many;
    for (int i = 1; i <= 250; ++i)
        many += "line " + std::to_string(i) + "\n";
    json first_hundred = json::array();
    for (int i = 1; i <= 100; ++i)
        first_hundred.push_back("line " + std::to_string(i));
    // The cases fix how lines are split: "\r\n" ends a line like "\n", an empty line in the middle
    // is kept, a last line without a newline counts, a final newline adds no empty entry, and a
    // "\r" inside a line stays.
    for (auto const& c :
        { Case { "", json::array() }, Case { "a\r\nb\n\nc", { "a", "b", "", "c" } }, Case { "one\n", { "one" } },
            Case { "x\ry\n", { "x\ry" } }, Case { "é ü\n", { "é ü" } }, Case { many, first_hundred } }) {
        test::write_file(log, c.content);
        EXPECT_EQ(call("read_runtime_logs").value, c.lines) << json(c.content).dump();
    }
    // The byte 0xFF occurs nowhere in valid UTF-8. It becomes U+FFFD, the three bytes EF BF BD,
    // and the rest of its line and the next line are kept.
    test::write_file(log, "bad \xff byte\nnext\n");
    EXPECT_EQ(call("read_runtime_logs").value, (json { "bad \xEF\xBF\xBD byte", "next" })) << "a bad byte is replaced";
}

TEST_F(StartRuntime, AChatReplyIsStoredUnderTheModelTheRuntimeServes)
{
    install_model("served");
    install_model("picked");
    set_active("served");
    ASSERT_EQ(call("start_runtime").kind, Reply::Kind::Ok);
    // The request names "picked" while the server was started with "served". The conversation and
    // its messages must carry the model that really answered.
    auto sent = call("send_chat_message", { { "message", "Hello" }, { "modelId", "picked" } });
    ASSERT_EQ(sent.kind, Reply::Kind::Ok) << test::error_message_of(sent);
    EXPECT_EQ(sent.value["modelId"], "served");
    for (auto const& message : sent.value["messages"])
        EXPECT_EQ(message["modelId"], "served") << message;
}

TEST(RuntimeAbsence, SaysWhyNoRuntimeAnswers)
{
    auto status = [](RuntimeState state, std::optional<std::string> error = std::nullopt) {
        RuntimeStatus s;
        s.status = state;
        s.error = std::move(error);
        return s;
    };
    // The lookup result is passed in, so the test does not depend on which programs the machine
    // has.
    Result<std::string> found = std::string("/bin/llama-server");
    Result<std::string> missing = fail(AppError::runtime("llama-server was not found"));
    struct Case {
        char const* label;
        RuntimeStatus status;
        Result<std::string> lookup;
        std::optional<std::string> reason;
    };
    // The status decides first and the lookup matters only when stopped: a running runtime gives
    // no reason even with the program missing, while a stopped one passes on the lookup's own
    // error text, or nothing if the program is there.
    std::vector<Case> cases {
        { "running", status(RuntimeState::Running), missing, std::nullopt },
        { "starting", status(RuntimeState::Starting), found, "The runtime is still starting." },
        { "error", status(RuntimeState::Error, "llama-server exited with status 1"), found,
            "The runtime's last error: llama-server exited with status 1" },
        { "stopped, no program", status(RuntimeState::Stopped), missing, "llama-server was not found" },
        { "stopped, program there", status(RuntimeState::Stopped), found, std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(runtime_absence_reason(c.status, c.lookup), c.reason) << c.label;
}
