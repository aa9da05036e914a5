// The window's chat against the real llama-server of the pinned llama.cpp build, serving a
// tiny model of random weights: a reply streamed, stored and counted, and a prompt enhanced.

#include "chat_fixture.hpp"

#include "runtime/runtime_supervisor.hpp"
#include "support/local_peers.hpp"
#include "support/real_runtime.hpp"

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

class RealChat : public ::testing::Test {
protected:
    void SetUp() override
    {
        Config config;
        config.runtime.host = "127.0.0.1";
        config.runtime.port = test::free_port();
        config.runtime.binary_path = test::real_llama_server_path();
        config.active_model_id = "tiny";
        state = test::make_state(home.path(), config, std::string(), { .runtime_waits = test::real_runtime_waits() });
        test::install_tiny_model(*state, "tiny");
        auto started = state->runtime().start({ .waits = test::real_runtime_waits() });
        ASSERT_EQ(started.outcome, StartOutcome::Ready) << started.status.error.value_or("");
    }

    void TearDown() override { state->runtime().shutdown(); }

    Reply call(std::string name, json args) { return test::call_command(state, std::move(name), std::move(args), app); }

    test::TempHome home;
    std::shared_ptr<AppState> state;
    std::shared_ptr<test::RecordingAppHandle> app = std::make_shared<test::RecordingAppHandle>();
};

}

TEST_F(RealChat, AReplyIsStreamedPieceByPieceThenStoredAsStreamed)
{
    auto reply = call("send_chat_message", { { "message", "Hello" }, { "modelId", "tiny" } });
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << error_text(reply);
    auto tokens = app->payloads("chat-token");
    ASSERT_GT(tokens.size(), 1u) << "the reply came in one piece";
    auto const& messages = reply.value["messages"];
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1]["role"], "assistant");
    EXPECT_EQ(messages[1]["content"], tokens.back()["fullContent"]);
    EXPECT_EQ(app->payloads("chat-stream-done").size(), 1u);

    auto stored = call("get_conversation", { { "conversationId", reply.value["id"] } });
    ASSERT_EQ(stored.kind, Reply::Kind::Ok) << error_text(stored);
    EXPECT_EQ(stored.value["messages"], messages);
}

TEST_F(RealChat, APromptIsEnhancedByTheServer)
{
    auto reply = call("enhance_prompt", { { "prompt", "write a parser" }, { "modelId", "tiny" } });
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << error_text(reply);
    EXPECT_TRUE(reply.value.is_string()) << reply.value.dump();
}
