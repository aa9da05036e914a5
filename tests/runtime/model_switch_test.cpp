/*
 * Tests changing the model while the runtime may be running, through the switch_model and
 * set_active_model commands and real fake-server processes. A switch checks the model first, stops
 * the old server, announces "switching", starts the new server and waits for it. What is left
 * behind after a failure depends on how far it got: an early one changes nothing, a later one
 * leaves an error status. The tests compare the reply, status, slot, saved configuration and
 * emitted events.
 */
#include "runtime_fixture.hpp"

#include "config/config.hpp"
#include "runtime/llama_server.hpp"

#include <thread>

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

class ModelSwitch : public test::RuntimeFixture {
protected:
    // Returns the pid from the reply, so tests can check later whether that very process survived.
    uint32_t start_on(std::string const& id)
    {
        install_model(id);
        set_active(id);
        auto reply = call("start_runtime");
        EXPECT_EQ(reply.kind, Reply::Kind::Ok) << reply.value.dump();
        return reply.value["pid"].get<uint32_t>();
    }
};

}

TEST_F(ModelSwitch, StopsTheOldServerBeforeStartingTheNewOne)
{
    uint32_t old_pid = start_on("first");
    auto second_path = install_model("second");
    bool old_gone_at_switching = false;
    // The callback looks at the old process at the moment "switching" is emitted; checking after
    // the call could not tell the order. A killed process keeps its /proc entry until its parent
    // has waited for it, so a missing entry means that it was reaped too.
    app->on_emit = [&](std::string const&, nlohmann::ordered_json const& payload) {
        if (payload["status"] == "switching")
            old_gone_at_switching = !std::filesystem::exists("/proc/" + std::to_string(old_pid));
    };
    // Set after the first server has started, so the file can only describe the second one.
    test::ScopedEnv info("FAKE_LLAMA_INFO_FILE", (home.path() / "info.json").c_str());
    auto reply = call("switch_model", { { "modelId", "second" } });
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << reply.value.dump();
    EXPECT_TRUE(reply.value.is_null());
    EXPECT_TRUE(old_gone_at_switching) << "stopped and reaped before the new start";

    auto events = app->lines();
    // The first two events belong to starting "first"; the switch adds the last two.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], R"(runtime_status_changed {"modelId":"second","status":"switching"})");
    EXPECT_EQ(events[3], R"(runtime_status_changed {"modelId":"second","status":"running"})");

    auto now = status();
    EXPECT_EQ(now.status, RuntimeState::Running);
    EXPECT_EQ(now.active_model_id, "second");
    EXPECT_EQ(now.port, port);
    EXPECT_TRUE(now.started_at);
    EXPECT_EQ(now.pid, slot_pid());
    EXPECT_TRUE(test::process_alive(*now.pid));
    // The second server's own arguments show that it was given the new model's file, which the
    // status alone would not prove.
    EXPECT_EQ(test::wait_for_json_file(home.path() / "info.json")["args"][1], second_path);
    EXPECT_EQ(state->config.snapshot().active_model_id, "second");
    EXPECT_EQ(config_file()["activeModelId"], "second");

    call("stop_runtime");
    EXPECT_TRUE(test::process_gone(*now.pid, 0ms));
}

TEST_F(ModelSwitch, FailuresBeforeTheStopChangeNothing)
{
    uint32_t pid = start_on("first");
    // The false leaves out the model file, so the row is found and the check for the file is what
    // fails.
    install_model("fileless", false);
    auto before = status();
    struct Case {
        std::string id;
        std::string code;
        std::string message;
    };
    for (auto const& c : { Case { "ghost", "MODEL_NOT_FOUND", "Model not found: ghost" },
             Case { "fileless", "RUNTIME_ERROR",
                 "Runtime error: Model file not found: " + (state->data_paths.models_dir / "fileless.gguf").string()
                     + ". Please reinstall the model." } }) {
        auto reply = call("switch_model", { { "modelId", c.id } });
        EXPECT_EQ(reply.value["code"], c.code) << c.id;
        EXPECT_EQ(reply.value["message"], c.message) << c.id;
        // Status, pid and active model are compared in full, because the old server must run on
        // untouched after either failure.
        EXPECT_EQ(status(), before) << c.id;
        EXPECT_EQ(slot_pid(), pid) << c.id;
        EXPECT_EQ(state->config.snapshot().active_model_id, "first") << c.id;
    }
}

TEST_F(ModelSwitch, ProgramMissingLeavesTheNewModelActiveAndAnErrorStatus)
{
    uint32_t pid = start_on("first");
    install_model("second");
    auto empty_bin = home.path() / "empty-bin";
    std::filesystem::create_directories(empty_bin);
    // The lookup is broken only now, since the first server needed a working program to start.
    test::ScopedEnv path("PATH", empty_bin.c_str());
    set_binary((home.path() / "missing").string());
    // The lookup also tries this fixed path, so a program there would be found and the expected
    // failure could not happen.
    if (std::filesystem::exists("/usr/local/bin/llama-server"))
        GTEST_SKIP() << "a llama-server is installed at a fixed path";
    auto reply = call("switch_model", { { "modelId", "second" } });
    std::string lookup = llama_server_not_found_text(state->data_paths.runtimes_dir);
    EXPECT_EQ(reply.value["message"], "Runtime error: " + lookup);
    // The old server is gone although no new one started: the program is looked up after the stop,
    // and there is no return to "first".
    EXPECT_TRUE(test::process_gone(pid, 0ms));
    EXPECT_EQ(status(),
        (RuntimeStatus { RuntimeState::Error, std::nullopt, std::nullopt, "second", std::nullopt, lookup }));
    EXPECT_EQ(config_file()["activeModelId"], "second");
}

TEST_F(ModelSwitch, NeverReadyServerIsKilledAndRecorded)
{
    install_model("slow");
    // The command takes its waiting times from the state's options, so they are shortened here
    // instead of being passed in.
    state->options.runtime_waits = test::waits_once_up(home.path() / "info.json", port);
    test::ScopedEnv never("FAKE_LLAMA_NEVER_READY", "1");
    test::ScopedEnv info("FAKE_LLAMA_INFO_FILE", (home.path() / "info.json").c_str());
    auto reply = call("switch_model", { { "modelId", "slow" } });
    // The reply adds the end of the server's log, with its lines joined by " | ". The status below
    // holds a different, shorter text.
    EXPECT_EQ(reply.value["message"],
        "Runtime error: Model failed to load. It may be too large for your hardware. (the end of runtime.log: build: fake llama-server | main: "
        "server is listening on http://127.0.0.1:"
            + std::to_string(port) + ")");
    // The port is kept in this error status, unlike when the program is missing, since the start
    // got as far as using it.
    EXPECT_EQ(status(),
        (RuntimeStatus { RuntimeState::Error, std::nullopt, port, "slow", std::nullopt,
            "Model failed to load within 50 milliseconds" }))
        << "the wait: 10 attempts, 5 ms before each";
    EXPECT_FALSE(slot_pid());
    auto pid = test::wait_for_json_file(home.path() / "info.json")["pid"].get<uint32_t>();
    EXPECT_TRUE(test::process_gone(pid, 0ms));
    // A switch that fails after the announcement sends no further event; the error is visible in
    // the reply and status.
    EXPECT_EQ(app->lines(),
        (std::vector<std::string> { R"(runtime_status_changed {"modelId":"slow","status":"switching"})" }));
}

TEST_F(ModelSwitch, SetActiveModelOnlyRecordsTheModel)
{
    uint32_t pid = start_on("first");
    install_model("second");
    auto before = status();
    auto unknown = call("set_active_model", { { "modelId", "ghost" } });
    EXPECT_EQ(unknown.value["message"], "Model not found: ghost");
    // An unknown id is refused before the configuration is touched.
    EXPECT_EQ(state->config.snapshot().active_model_id, "first");

    auto reply = call("set_active_model", { { "modelId", "second" } });
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << reply.value.dump();
    EXPECT_TRUE(reply.value.is_null());
    EXPECT_EQ(state->config.snapshot().active_model_id, "second");
    // The choice is in the file as well as in memory, so it does not depend on the runtime being
    // restarted first.
    EXPECT_EQ(config_file()["activeModelId"], "second");
    EXPECT_EQ(status(), before) << "the running server keeps its model";
    EXPECT_EQ(slot_pid(), pid);
}
