/*
 * Posts to /v1/chat/tools and checks both sides of the route: the JSON the caller gets back, and
 * the request body that reached the runtime, read from a record file. FAKE_LLAMA_* variables shape
 * the runtime's answer and are set before start_runtime() in these tests. Failures of the runtime
 * still come back as HTTP 200, with an empty choices list and an error text, so the tests look at
 * the body rather than the status.
 */
#include "api_fixture.hpp"

#include "api/routes/chat_tools_route.hpp"
#include "db/subscription_records.hpp"

#include <sstream>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

struct ChatToolsRouteTest : ApiFixture {
    // Members are constructed after the ApiFixture base and destroyed before it, so the variable
    // is set before a test body can start the runtime.
    ScopedEnv record_env { "FAKE_LLAMA_RECORD_FILE", record.c_str() };

    // Uses EXPECT because ASSERT needs a function returning void. Without a reply it returns an
    // empty string, which then fails the caller's comparison.
    std::string tools(std::string const& body)
    {
        auto reply = post("/v1/chat/tools", body);
        EXPECT_TRUE(reply);
        if (!reply)
            return {};
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->get_header_value("Content-Type"), "application/json");
        return reply->body;
    }
};

}

TEST_F(ChatToolsRouteTest, RuntimeNotRunning)
{
    set_runtime_state(RuntimeState::Starting);
    EXPECT_EQ(tools(R"({"messages":[]})"),
        R"({"choices":[],"error":"Runtime is not running. Start it from Tavrel Manager."})");
    // The refusal comes from the route itself: nothing was sent on.
    EXPECT_TRUE(requests().empty());
}

TEST_F(ChatToolsRouteTest, AnswerComesBackWithKeysSortedAtEveryDepth)
{
    // The answer is parsed and written again, not copied: of the two "id" keys the last one wins,
    // 2.50 becomes 2.5 and 1e2 becomes 100.0. Arrays keep their order.
    ScopedEnv answer("FAKE_LLAMA_CHAT_BODY",
        R"({"z":1,"choices":[{"message":{"role":"assistant","content":"hi","tool_calls":[{"b":2.50,"a":1e2}]},"index":0}],"id":"x","id":"y"})");
    start_runtime();
    EXPECT_EQ(tools(R"({"messages":[{"role":"user","content":"hello"}],"stream":true})"),
        R"({"choices":[{"index":0,"message":{"content":"hi","role":"assistant","tool_calls":[{"a":100.0,"b":2.5}]}}],"id":"y","z":1})");
    EXPECT_EQ(usage(), 1u);
    EXPECT_NE(last_used("m"), std::nullopt);
}

TEST_F(ChatToolsRouteTest, OutgoingBodyTable)
{
    start_runtime();
    struct Case {
        std::string body;
        std::string expected_messages; // "*" stands for the system message chosen by the route
        bool with_tools;
    };
    // A system message is put in front unless the caller sent one. Entries that are not objects
    // pass through unchanged, and an empty tools list counts as no tools.
    Case const cases[] = {
        { R"({"messages":[{"role":"system","content":"mine"},{"role":"user","content":"x"}]})",
            R"([{"content":"mine","role":"system"},{"content":"x","role":"user"}])", false },
        { R"({"messages":[]})", "[*]", false },
        { R"({"messages":[3,"text",null],"tools":[]})", R"([*,3,"text",null])", false },
        { R"({"messages":[{"role":"user","content":"py"}],"tools":[{"type":"function","function":{"name":"f"}}]})",
            R"([*,{"content":"py","role":"user"}])", true },
    };
    for (auto const& c : cases) {
        // The record is cleared so that the one request expected below belongs to this case.
        std::filesystem::remove(record);
        tools(c.body);
        auto sent = requests();
        ASSERT_EQ(sent.size(), 1u) << c.body;
        auto body = sent[0];
        EXPECT_EQ(body["max_tokens"], 4096) << c.body;
        EXPECT_EQ(body["model"], "m") << c.body;
        EXPECT_EQ(body["stream"], false) << c.body;
        auto messages = body["messages"];
        if (c.expected_messages.find('*') != std::string::npos) {
            EXPECT_EQ(messages[0]["role"], "system") << c.body;
            // The chosen message is checked by role only and then replaced, so its wording can
            // change without breaking the table.
            messages[0] = "*";
        }
        auto expected = c.expected_messages;
        // Quotes the bare star to match a dumped JSON string: [*,3] becomes ["*",3].
        if (auto star = expected.find('*'); star != std::string::npos)
            expected.replace(star, 1, "\"*\"");
        EXPECT_EQ(messages.dump(), expected) << c.body;
        EXPECT_EQ(body.contains("tools"), c.with_tools) << c.body;
        EXPECT_EQ(body.contains("tool_choice"), c.with_tools) << c.body;
        if (c.with_tools) {
            EXPECT_EQ(body["tool_choice"], "auto");
            EXPECT_EQ(body["tools"].dump(), R"([{"function":{"name":"f"},"type":"function"}])");
        }
    }
    // The whole body: keys in ascending order.
    std::filesystem::remove(record);
    tools(R"({"messages":[{"role":"system","content":"s"}],"tools":[1]})");
    // Compares the raw file, because a parsed nlohmann::json object sorts its keys and would hide
    // the order that was sent.
    EXPECT_EQ(read_file(record),
        R"({"max_tokens":4096,"messages":[{"content":"s","role":"system"}],"model":"m","stream":false,"tool_choice":"auto","tools":[1]})"
        "\n");
}

TEST_F(ChatToolsRouteTest, RuntimeFailuresAreTold)
{
    {
        ScopedEnv status("FAKE_LLAMA_CHAT_STATUS", "500");
        ScopedEnv body("FAKE_LLAMA_CHAT_BODY", "boom");
        start_runtime();
        EXPECT_EQ(tools(R"({"messages":[]})"),
            R"({"choices":[],"error":"Runtime returned 500 Internal Server Error: boom"})");
        // Stopping here lets the next block start a runtime under its own variables.
        post("/v1/runtime/stop", "");
    }
    {
        ScopedEnv body("FAKE_LLAMA_CHAT_BODY", "not json");
        start_runtime();
        auto answer = nlohmann::json::parse(tools(R"({"messages":[]})"));
        EXPECT_TRUE(answer["error"].get<std::string>().starts_with("Failed to parse runtime response: ")) << answer;
        post("/v1/runtime/stop", "");
    }
    {
        // Silent for longer than the waits allow; the whole exchange could take longer still.
        state->options.runtime_waits.reply_silence = 300ms;
        ScopedEnv delay("FAKE_LLAMA_ANSWER_DELAY_MS", "120000");
        start_runtime();
        // The error text names the 300 ms limit set above, so the two change together.
        EXPECT_EQ(tools(R"({"messages":[]})"),
            R"({"choices":[],"error":"Failed to connect to runtime: no data arrived for 300 ms"})");
        post("/v1/runtime/stop", "");
    }
    // Nothing listens on the runtime's port any more.
    set_runtime_state(RuntimeState::Running);
    // The forced state gets past the route's running check, so the error comes from the connection
    // attempt.
    auto answer = nlohmann::json::parse(tools(R"({"messages":[]})"));
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with("Failed to connect to runtime: ")) << answer;
    EXPECT_EQ(answer["choices"], nlohmann::json::array());
    // None of the four failed exchanges counted as usage.
    EXPECT_EQ(usage(), 0u);
}
