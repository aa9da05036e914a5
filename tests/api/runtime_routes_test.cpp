/*
 * Starts and stops the runtime through the API and compares each reply with the record the
 * supervisor keeps. A start refused before any launch leaves that record at its default, while a
 * failed launch or a server that never becomes ready is recorded as an error with the model's id.
 * Most settings are read at start, so the tests set the model, binary and waits first.
 */
#include "api_fixture.hpp"
#include "runtime/runtime_supervisor.hpp"

#include "runtime/readiness.hpp"
#include "support/temp_home.hpp"

#include <filesystem>
#include <signal.h>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

struct RuntimeRoutesTest : ApiFixture {
    // The body is broken JSON sent as plain text on purpose: the start route takes no body and
    // must not look at it.
    std::string start() { return post("/v1/runtime/start", "{ not json", "text/plain")->body; }
    std::string stop() { return post("/v1/runtime/stop", "")->body; }

    // An empty optional clears the setting, so that no configured path is used.
    void set_binary(std::optional<std::string> path)
    {
        state->config.edit_unsaved([&](Config& config) { config.runtime.binary_path = std::move(path); });
    }
};

}

// Each step clears the obstacle that the one before ran into: no active model, then one that is
// not installed, then a file without execute permission, for which the system reports error 13.
TEST_F(RuntimeRoutesTest, StartRefusalsLeaveTheRecord)
{
    EXPECT_EQ(start(), R"({"message":"No active model set","status":"error"})");
    set_active("absent");
    EXPECT_EQ(start(), R"({"message":"Model not found in installed models","status":"error"})");
    EXPECT_EQ(state->runtime().status(), RuntimeStatus {});

    install_model("m", "m");
    set_active("m");
    auto not_runnable = state->data_paths.base_dir / "not-runnable";
    write_file(not_runnable, "plain text");
    set_binary(not_runnable.string());
    EXPECT_EQ(start(), R"j({"message":"Failed to spawn runtime: Permission denied (os error 13)","status":"error"})j");
    auto shown = state->runtime().status();
    EXPECT_EQ(shown.status, RuntimeState::Error);
    EXPECT_EQ(shown.error, "Failed to spawn runtime: Permission denied (os error 13)");
    EXPECT_EQ(shown.active_model_id, "m");
    EXPECT_EQ(nlohmann::json::parse(get("/v1/status")->body)["runtime"]["status"], "error");
}

TEST_F(RuntimeRoutesTest, MissingProgramIsNamed)
{
    // With no path configured, an installed llama-server could be found and started, so the
    // expected refusal can be tested only where the shell finds none.
    if (std::system("command -v llama-server > /dev/null 2>&1") == 0)
        GTEST_SKIP() << "a llama-server is installed on this machine";
    install_model("m", "m");
    set_active("m");
    set_binary(std::nullopt);
    EXPECT_EQ(start(), R"({"message":"llama-server binary not found","status":"error"})");
    EXPECT_EQ(state->runtime().status(), RuntimeStatus {});
}

TEST_F(RuntimeRoutesTest, StartThenAlreadyRunningThenStop)
{
    install_model("m", "m");
    set_active("m");
    auto started = nlohmann::json::parse(start());
    ASSERT_EQ(started["status"], "running") << started;
    // The pid is not known beforehand, so it is copied from the reply; comparing the whole text
    // then proves that there are no further fields.
    EXPECT_EQ(started.dump(),
        nlohmann::json({ { "pid", started["pid"] }, { "port", runtime_port }, { "status", "running" } }).dump());
    auto pid = started["pid"].get<uint32_t>();
    EXPECT_GT(pid, 0u);
    auto shown = state->runtime().status();
    EXPECT_EQ(shown.status, RuntimeState::Running);
    EXPECT_EQ(shown.pid, pid);
    EXPECT_EQ(shown.port, runtime_port);
    EXPECT_TRUE(shown.started_at);

    EXPECT_EQ(start(), R"({"message":"Runtime is already running","status":"running"})");

    EXPECT_EQ(stop(), R"({"message":"Runtime stopped","status":"stopped"})");
    EXPECT_EQ(state->runtime().status(), RuntimeStatus {});
    // Signal 0 sends nothing and only checks that the process exists. An ended child that nobody
    // has waited for still exists, so failure here means it was reaped too.
    EXPECT_NE(kill(pid_t(pid), 0), 0);
    // Stopping when nothing runs gives the same answer as a real stop.
    EXPECT_EQ(stop(), R"({"message":"Runtime stopped","status":"stopped"})");
}

TEST_F(RuntimeRoutesTest, ServerThatNeverAnswersIsEnded)
{
    ScopedEnv never("FAKE_LLAMA_NEVER_READY", "1");
    RuntimeWaits waits;
    waits.ready_attempts = 3;
    waits.attempt_interval = 5ms;
    waits.probe_timeout = 200ms;
    // Waiting for the port first makes the probes meet a server that listens but is not ready, not
    // one that is still starting up.
    waits.before_probe = [this] { EXPECT_TRUE(wait_until_listening(runtime_port)) << "the stand-in is up"; };
    state->options.runtime_waits = waits;
    install_model("m", "m");
    set_active("m");
    // The texts name the wait: 3 attempts after 5 ms each.
    EXPECT_EQ(start(), R"({"message":"Runtime failed to become ready within 15 milliseconds","status":"error"})");
    auto shown = state->runtime().status();
    EXPECT_EQ(shown.status, RuntimeState::Error);
    EXPECT_EQ(shown.error, "Failed to become ready within 15ms");
    EXPECT_EQ(shown.active_model_id, "m");
    EXPECT_EQ(shown.port, runtime_port);
    // The record keeps the port and model for display, but no child process may be left.
    EXPECT_FALSE(state->runtime().child_pid());
}
