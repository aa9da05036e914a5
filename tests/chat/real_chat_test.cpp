// The window's chat against the real llama-server of the pinned llama.cpp build, serving a
// tiny model of random weights: a reply streamed, stored and counted, and a prompt enhanced.

#include "chat_fixture.hpp"

#include "core/http.hpp"
#include "db/conversation_records.hpp"
#include "db/skill_records.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "support/local_peers.hpp"
#include "support/real_runtime.hpp"

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

// Runs chat and prompt enhancement through the commands against a real server process with a tiny
// model. SetUp builds the state, installs the model and starts the runtime, and TearDown stops it,
// so a test body begins with a server that is ready. A derived fixture shrinks the context to see
// what is left of a long history in the prompt the server took. As the model's wording cannot be
// predicted, the tests compare streamed, returned and stored text with each other.
class RealChat : public ::testing::Test {
protected:
    void SetUp() override
    {
        Config config;
        config.runtime.host = "127.0.0.1";
        config.runtime.port = test::free_port();
        config.runtime.binary_path = test::real_llama_server_path();
        config.runtime.context_size = context_size;
        config.active_model_id = "tiny";
        state = test::make_state(home.path(), config, std::string(), { .runtime_waits = test::real_runtime_waits() });
        // The model must be in place before the start below, which loads the active one, "tiny".
        test::install_tiny_model(*state, "tiny");
        auto started = state->runtime().start({ .waits = test::real_runtime_waits() });
        // A fatal failure here skips the test body, though TearDown still runs.
        ASSERT_EQ(started.outcome, StartOutcome::Ready) << started.status.error.value_or("");
    }

    void TearDown() override { state->runtime().shutdown(); }

    Reply call(std::string name, json args) { return test::call_command(state, std::move(name), std::move(args), app); }

    // Read by SetUp when it builds the configuration, so a derived fixture has to set it before
    // calling the base.
    uint32_t context_size = 8192;
    // Declared before the state so that the directory outlives it.
    test::TempHome home;
    std::shared_ptr<AppState> state;
    std::shared_ptr<test::RecordingAppHandle> app = std::make_shared<test::RecordingAppHandle>();
};

// A context of 512 tokens, too small for a stored history of 19 long messages.
class RealChatShortContext : public RealChat {
protected:
    void SetUp() override
    {
        context_size = 512;
        RealChat::SetUp();
    }

    // Set as the fixture is constructed, before SetUp starts the server, because a child process
    // takes its environment at the start.
    test::ScopedEnv slots_debug { "LLAMA_SERVER_SLOTS_DEBUG", "1" }; // GET /slots shows each slot's prompt

    // The prompts the server's slots last took, as it tells them (GET /slots).
    std::vector<std::string> slot_prompts()
    {
        HttpRequest request;
        request.url = "http://127.0.0.1:" + std::to_string(state->runtime().status().port.value_or(0)) + "/slots";
        request.bypass_proxy = true;
        auto reply = HttpClient::shared().send(request);
        std::vector<std::string> prompts;
        // A failed request gives an empty list, which the caller's search then reports as no slot
        // having taken the chat.
        if (!reply || reply->status != 200)
            return prompts;
        // Parsing without exceptions turns a malformed body into a discarded value, which is not
        // an object and is skipped.
        for (auto const& slot : json::parse(reply->body, nullptr, false))
            if (slot.is_object() && slot.contains("prompt"))
                prompts.push_back(slot["prompt"]);
        return prompts;
    }
};

}

TEST_F(RealChatShortContext, ALongHistoryKeepsTheSkillPacksPromptAndTheNewMessage)
{
    EXPECT_EQ(state->runtime().status().context_size, 512u) << "the slot's context, as the server reports it";
    ASSERT_TRUE(ensure_skill_packs_table(*state->db));
    ASSERT_TRUE(upsert_skill_pack(*state->db,
        SkillPackRow { "sql", "SQL Expert", "1", "language", R"(["sql","join"])", "Think in sets.", "No SELECT *.", "",
            "/x" }));
    ASSERT_TRUE(ensure_conversation(*state->db, "c-1", "Old start", "tiny", "2026-01-01T00:00:00+00:00"));
    std::string filler;
    // The filler is 410 bytes (ten words of 6 bytes and fifty of 7, spaces included), so the 19
    // messages come to about 8,000 bytes, far beyond a context of 512 tokens.
    for (int word = 0; word < 60; ++word)
        filler += " word" + std::to_string(word);
    for (int i = 0; i < 19; ++i) {
        auto text = "Old turn " + std::to_string(i) + ":" + filler;
        // Times one second apart give the history a definite order.
        auto time = rfc3339(1767225600 + i, 0);
        auto id = "m-" + std::to_string(i);
        // Even numbers are the user's and odd ones the assistant's, so the history starts and ends
        // with a user message.
        ASSERT_TRUE(i % 2 ? insert_assistant_message(*state->db, id, "c-1", text, "tiny", time)
                          : insert_user_message(*state->db, id, "c-1", text, "tiny", time));
    }

    auto reply = call("send_chat_message",
        { { "message", "How do I write a SQL join? (newest)" }, { "modelId", "tiny" }, { "conversationId", "c-1" } });
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << error_text(reply);
    EXPECT_EQ(reply.value["skillPackUsed"], "SQL Expert");
    // The 19 stored messages, the new one and its answer: shortening affects only what is sent,
    // not the conversation.
    EXPECT_EQ(reply.value["messages"].size(), 21u);

    auto prompts = slot_prompts();
    // Only the new message contains "(newest)", so this finds the chat's own prompt whichever slot
    // took it.
    auto sent = std::find_if(prompts.begin(), prompts.end(),
        [](std::string const& prompt) { return prompt.find("(newest)") != std::string::npos; });
    ASSERT_NE(sent, prompts.end()) << "no slot took the chat: " << testing::PrintToString(prompts);
    EXPECT_NE(sent->find("You are currently operating as: SQL Expert"), std::string::npos) << *sent;
    EXPECT_NE(sent->find("Think in sets."), std::string::npos) << *sent;
    EXPECT_EQ(sent->find("Old turn 0:"), std::string::npos) << "the oldest turn went first: " << *sent;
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
    // However many pieces were sent, the end is announced once.
    EXPECT_EQ(app->payloads("chat-stream-done").size(), 1u);

    // Reads the conversation again, so the comparison covers what the database holds and not just
    // what the command returned.
    auto stored = call("get_conversation", { { "conversationId", reply.value["id"] } });
    ASSERT_EQ(stored.kind, Reply::Kind::Ok) << error_text(stored);
    EXPECT_EQ(stored.value["messages"], messages);
}

TEST_F(RealChat, APromptIsEnhancedByTheServer)
{
    auto reply = call("enhance_prompt", { { "prompt", "write a parser" }, { "modelId", "tiny" } });
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << error_text(reply);
    // Only the type can be checked, since random weights give no predictable rewrite.
    EXPECT_TRUE(reply.value.is_string()) << reply.value.dump();
}
