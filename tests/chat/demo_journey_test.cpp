// `make demo`'s journey through the program's commands, the ones the window's pages call: the
// stand-in of the cloud service started as the demo starts it, offering the tests' tiny model,
// and the real llama-server of the pinned build running it.

#include "chat_fixture.hpp"

#include "runtime/runtime_supervisor.hpp"
#include "support/local_peers.hpp"
#include "support/processes.hpp"
#include "support/real_runtime.hpp"

#include <gtest/gtest.h>

using namespace tavrel;

// Walks a new user through sign-up, verification, installing a model, switching to it and
// chatting, each step a command on the same state. The steps depend on their order: the model has
// to be installed before the switch, and the switch must leave the runtime running before a
// message is sent. Events gathered by the recording handle are then compared with the conversation
// read back.
TEST(DemoJourney, SignUpInstallTheTinyModelActivateItAndChat)
{
    test::TempHome home;
    test::PipedChild cloud(test::fake_cloud_path(),
        { "--builtin-models", "--print-codes", "--tiny-model", test::tiny_model().string() });
    // The child's first line is its port, which the state's address needs. It must be read before
    // the line with the code, as both come through the same pipe.
    std::string const port = cloud.read_line().value_or("0");
    ASSERT_NE(port, "0");
    Config config;
    config.runtime.host = "127.0.0.1";
    config.runtime.port = test::free_port();
    config.runtime.binary_path = test::real_llama_server_path();
    auto state = test::make_state(home.path(), config, "http://127.0.0.1:" + port,
        { .runtime_waits = test::real_runtime_waits() });
    auto app = std::make_shared<test::RecordingAppHandle>();
    auto call = [&](std::string name, json args) { return test::call_command(state, std::move(name), args, app); };

    auto signed_up = call("sign_up", { { "email", "new@comer.example" }, { "password", "first-hour" } });
    ASSERT_EQ(signed_up.kind, Reply::Kind::Ok) << error_text(signed_up);
    EXPECT_EQ(cloud.read_line(), "Verification code for new@comer.example: 123456");
    auto verified = call("verify_email", { { "email", "new@comer.example" }, { "code", "123456" } });
    EXPECT_EQ(verified.kind, Reply::Kind::Ok) << error_text(verified);

    auto installed = call("install_model", { { "modelId", "tiny-random-test" } });
    ASSERT_EQ(installed.kind, Reply::Kind::Ok) << error_text(installed);
    auto switched = call("switch_model", { { "modelId", "tiny-random-test" } });
    ASSERT_EQ(switched.kind, Reply::Kind::Ok) << error_text(switched);
    EXPECT_EQ(state->runtime().status().status, RuntimeState::Running);

    auto reply = call("send_chat_message", { { "message", "Hello" }, { "modelId", "tiny-random-test" } });
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << error_text(reply);
    EXPECT_GT(app->payloads("chat-token").size(), 1u) << "the reply came in one piece";
    auto stored = call("get_conversation", { { "conversationId", reply.value["id"] } });
    ASSERT_EQ(stored.kind, Reply::Kind::Ok) << error_text(stored);
    ASSERT_EQ(stored.value["messages"].size(), 2u);
    // No wording is expected of the model; what matters is that the stored answer equals the last
    // text streamed.
    EXPECT_EQ(stored.value["messages"][1]["content"], app->payloads("chat-token").back()["fullContent"]);
    // Stops the server that the switch started.
    state->runtime().shutdown();
}
