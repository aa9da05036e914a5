/*
 * Tests the automatic start of the active model's server, using a fake llama-server steered by
 * environment variables. The fixture prepares a model row, the configuration and the program path,
 * then runs auto_start directly and checks its outcome against the runtime status and the process
 * slot. Only a start that reaches readiness may change the status, and the checks find no window
 * events.
 */
#include "runtime_fixture.hpp"

#include "config/config.hpp"

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

class AutoStart : public test::RuntimeFixture {
protected:
    AutoStartOutcome run(RuntimeWaits waits = test::quick_runtime_waits())
    {
        return state->runtime().auto_start(waits);
    }
    void set_auto_start(bool on)
    {
        state->config.edit_unsaved([&](Config& config) { config.manager.auto_start_runtime = on; });
    }
};

}

TEST_F(AutoStart, ConditionsThatLeaveEverythingAlone)
{
    install_model("tiny");
    // PATH is pointed at this empty directory, so a llama-server installed on the machine's own
    // PATH cannot be picked up by the lookup.
    auto empty_bin = home.path() / "empty-bin";
    std::filesystem::create_directories(empty_bin);
    struct Case {
        char const* name;
        bool auto_start;
        std::optional<std::string> active;
        std::optional<std::string> binary;
        AutoStartOutcome outcome;
    };
    // Apart from the outcome, a row differs from a working setup in one respect. The last one
    // names the home directory as the program: it exists, so the lookup accepts it, but a
    // directory cannot be executed and the spawn fails.
    Case const cases[] = {
        { "switched off", false, "tiny", test::fake_llama_server_path(), AutoStartOutcome::NotWanted },
        { "no active model", true, std::nullopt, test::fake_llama_server_path(), AutoStartOutcome::NotWanted },
        { "model without a row", true, "ghost", test::fake_llama_server_path(), AutoStartOutcome::NoModelPath },
        { "program not found", true, "tiny", (home.path() / "missing").string(), AutoStartOutcome::ProgramNotFound },
        { "program cannot run", true, "tiny", home.path().string(), AutoStartOutcome::SpawnFailed },
    };
    test::ScopedEnv path("PATH", empty_bin.c_str());
    for (auto const& c : cases) {
        set_auto_start(c.auto_start);
        set_active(c.active);
        set_binary(c.binary);
        EXPECT_EQ(run(), c.outcome) << c.name;
        EXPECT_EQ(status(), RuntimeStatus {}) << c.name;
        EXPECT_FALSE(slot_pid()) << c.name;
    }
    EXPECT_TRUE(app->events().empty());
}

TEST_F(AutoStart, StartsTheActiveModelAndRecordsOnlyTheSuccess)
{
    install_model("tiny");
    set_active("tiny");
    // The delay keeps the server from being ready at once, so auto_start has to wait and retry.
    test::ScopedEnv load("FAKE_LLAMA_LOAD_MS", "100");
    EXPECT_EQ(run(), AutoStartOutcome::Ready);
    auto now = status();
    EXPECT_EQ(now.status, RuntimeState::Running);
    EXPECT_EQ(now.active_model_id, "tiny");
    EXPECT_EQ(now.port, port);
    EXPECT_TRUE(now.started_at);
    EXPECT_FALSE(now.error);
    EXPECT_EQ(now.pid, slot_pid());
    EXPECT_TRUE(app->events().empty()) << "no window events";

    EXPECT_EQ(run(), AutoStartOutcome::AlreadyRunning);
    // Comparing the whole status also covers the pid and start time, so a restart by the second
    // run would show.
    EXPECT_EQ(status(), now);
}

TEST_F(AutoStart, AServerThatNeverAnswersIsKilledAndTheStatusStays)
{
    install_model("tiny");
    set_active("tiny");
    test::ScopedEnv never("FAKE_LLAMA_NEVER_READY", "1");
    test::ScopedEnv info("FAKE_LLAMA_INFO_FILE", (home.path() / "info.json").c_str());
    EXPECT_EQ(run(test::waits_once_up(home.path() / "info.json", port)), AutoStartOutcome::NotReady);
    EXPECT_EQ(status(), RuntimeStatus {});
    EXPECT_FALSE(slot_pid());
    // The slot is already empty, so the pid comes from the file the fake server wrote.
    auto pid = test::wait_for_json_file(home.path() / "info.json")["pid"].get<uint32_t>();
    // A wait of 0 ms demands that the process is gone by the time auto_start returns.
    EXPECT_TRUE(test::process_gone(pid, 0ms));
}
