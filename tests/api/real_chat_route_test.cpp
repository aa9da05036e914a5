// The Manager API's chat routes against the real llama-server of the pinned llama.cpp build,
// serving a tiny model of random weights.

#include "api_fixture.hpp"
#include "raw_http.hpp"

#include "config/config.hpp"
#include "support/real_runtime.hpp"
#include "support/waiting.hpp"

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

// Each test gets its own runtime process, started in SetUp once the configuration names the real
// binary and the tiny model is installed. Derived fixtures change the settings first and then call
// this SetUp.
struct RealChatRoute : ApiFixture {
    void SetUp() override
    {
        state->config.edit_unsaved([this](Config& config) {
            config.runtime.binary_path = real_llama_server_path();
            config.runtime.context_size = context_size;
        });
        install_tiny_model(*state, "m");
        start_runtime();
    }

    // The callback keeps returning true, so read_chat is never told to stop early. Text that is
    // not JSON becomes a discarded value instead of throwing.
    std::vector<nlohmann::json> whole_chat(std::string const& body)
    {
        std::vector<nlohmann::json> events;
        for (auto const& data : event_data(read_chat(body, [](std::string const&) { return true; })))
            events.push_back(nlohmann::json::parse(data, nullptr, false));
        return events;
    }

    // The runtime's own answer to GET path, or "" when it gives none.
    std::string get_from_runtime(std::string const& path)
    {
        // Asks the runtime on its own port, past the Manager API, so a test can see what the
        // runtime was really sent.
        httplib::Client runtime("127.0.0.1", runtime_port);
        auto reply = runtime.Get(path);
        return reply && reply->status == 200 ? reply->body : std::string();
    }

    // SetUp copies this into the configuration, so a new value counts only if it is set before
    // RealChatRoute::SetUp runs.
    uint32_t context_size = 8192;
};

// A context of 512 tokens, too small for the 20 long messages a client sends.
struct RealChatRouteShortContext : RealChatRoute {
    // As a member it is built before SetUp runs, so the variable is already in the environment
    // when the runtime process is launched.
    ScopedEnv slots_debug { "LLAMA_SERVER_SLOTS_DEBUG", "1" }; // GET /slots shows each slot's prompt

    void SetUp() override
    {
        context_size = 512;
        RealChatRoute::SetUp();
    }
};

// GET /slots shows what each slot holds and did last.
struct RealChatRouteSlots : RealChatRoute {
    ScopedEnv slots_debug { "LLAMA_SERVER_SLOTS_DEBUG", "1" };

    // The slot that took the latest task, once one has.
    std::optional<nlohmann::json> latest_slot()
    {
        std::optional<nlohmann::json> latest;
        // Task ids are compared to find the newest, so a slot with task 7 wins over one with task
        // 3. Slots without `id_task` are passed over. So is the discarded value that parsing ""
        // gives when the runtime did not answer, because it is no object.
        for (auto const& slot : nlohmann::json::parse(get_from_runtime("/slots"), nullptr, false))
            if (slot.is_object() && slot.contains("id_task") && (!latest || slot["id_task"] > (*latest)["id_task"]))
                latest = slot;
        return latest;
    }
};

std::string const HELLO = R"({"messages":[{"role":"user","content":"Hello"}]})";

}

// The first two events are status messages and the last is `done`, so what lies between must be
// tokens. With six events, indexes 2, 3 and 4 are counted and `completionTokens` must be 3.
TEST_F(RealChatRoute, StreamsTheServersPiecesThenDoneWithTheirCount)
{
    auto events = whole_chat(HELLO);
    // Two messages, one token and `done` make four; the assertion also keeps the indexing below in
    // range.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0]["message"], "Processing request...");
    EXPECT_EQ(events[1]["message"], "Enhancing prompt...");
    size_t tokens = 0;
    for (size_t i = 2; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["type"], "token") << events[i].dump();
        ++tokens;
    }
    EXPECT_GT(tokens, 1u);
    EXPECT_EQ(events.back()["type"], "done") << events.back().dump();
    EXPECT_EQ(events.back()["usage"]["completionTokens"], tokens);
}

// Nineteen turns of 60 filler words each come to 1140 words, far beyond 512 tokens, so the chat
// can finish only if older turns are dropped. The runtime's slot then shows which parts of the
// prompt were kept.
TEST_F(RealChatRouteShortContext, ALongConversationKeepsTheSystemPromptAndTheLastMessage)
{
    std::string filler;
    for (int word = 0; word < 60; ++word)
        filler += " word" + std::to_string(word);
    auto messages = nlohmann::json::array();
    for (int i = 0; i < 19; ++i)
        messages.push_back({ { "role", i % 2 ? "assistant" : "user" },
            { "content", "Old turn " + std::to_string(i) + ":" + filler } });
    messages.push_back({ { "role", "user" }, { "content", "The newest question" } });
    auto events = whole_chat(nlohmann::json { { "messages", messages } }.dump());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["type"], "done") << events.back().dump();

    auto slots = get_from_runtime("/slots");
    std::optional<std::string> sent;
    // The slot is recognised by the newest question, so finding one already proves that the last
    // message was sent.
    for (auto const& slot : nlohmann::json::parse(slots, nullptr, false))
        if (slot.is_object() && slot.value("prompt", "").find("The newest question") != std::string::npos)
            sent = slot["prompt"];
    ASSERT_TRUE(sent) << slots;
    EXPECT_NE(sent->find("You are Tavrel AI, a powerful offline coding assistant"), std::string::npos) << *sent;
    EXPECT_EQ(sent->find("Old turn 0:"), std::string::npos) << "the oldest turn went first: " << *sent;
}

// The callback returns false as soon as a token event shows up, which makes read_chat leave in
// mid-reply. After three such exits a plain route and a full chat must both still work.
TEST_F(RealChatRoute, AClientThatLeavesEarlyLeavesTheApiAnswering)
{
    for (int i = 0; i < 3; ++i) {
        auto received
            = read_chat(HELLO, [](std::string const& so_far) { return so_far.find("\"token\"") == std::string::npos; });
        EXPECT_NE(received.find("\"token\""), std::string::npos) << received;
    }
    auto status = get("/v1/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    auto events = whole_chat(HELLO);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["type"], "done") << events.back().dump();
}

TEST_F(RealChatRoute, ChatWithToolsGivesBackTheServersAnswer)
{
    auto reply = post("/v1/chat/tools", R"({"messages":[{"role":"user","content":"What time is it?"}],
        "tools":[{"type":"function","function":{"name":"clock","description":"The time",
        "parameters":{"type":"object","properties":{}}}}]})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    auto body = nlohmann::json::parse(reply->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << reply->body;
    EXPECT_FALSE(body.contains("error")) << reply->body;
    // Indexing a missing key gives null here, so a reply without `choices` fails this check with
    // its body printed.
    ASSERT_TRUE(body["choices"].is_array()) << reply->body;
    EXPECT_EQ(body["choices"].size(), 1u) << reply->body;
}

// A client that hangs up before reading its first token leaves the runtime free: the slot
// stops where the hang-up found it instead of generating until its context is full (the
// tiny model's replies never end sooner), and the next chat is answered.
TEST_F(RealChatRouteSlots, AClientThatHangsUpBeforeItsFirstTokenLeavesTheRuntimeFree)
{
    {
        // The inner scope ends the connection: the client is destroyed at its closing brace, and
        // that is the hang-up.
        RawConnection client(server->port());
        client.send(raw_request("POST", "/v1/chat", "Content-Type: application/json\r\n", HELLO));
        ASSERT_TRUE(client.wait_for("Enhancing prompt..."));
        // Waiting for a slot with a task makes sure the runtime has taken the request; an earlier
        // hang-up could leave nothing to stop.
        ASSERT_TRUE(wait_until([&] { return latest_slot().has_value(); })) << get_from_runtime("/slots");
    }
    std::optional<nlohmann::json> slot;
    // A slot that does not report `is_processing` counts as busy, so the wait ends only on an
    // explicit false.
    ASSERT_TRUE(wait_until([&] {
        slot = latest_slot();
        return slot && !slot->value("is_processing", true);
    })) << get_from_runtime("/slots");
    ASSERT_TRUE((*slot)["n_ctx"].is_number()) << *slot;
    // With an `n_ctx` of 8192 the count must stay below 8191; a slot that generated until its
    // context was full would reach that bound.
    EXPECT_LT((*slot)["n_prompt_tokens"], (*slot)["n_ctx"].get<int>() - 1)
        << "the slot went on to fill its context of " << (*slot)["n_ctx"];

    auto events = whole_chat(HELLO);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["type"], "done") << events.back().dump();
}
