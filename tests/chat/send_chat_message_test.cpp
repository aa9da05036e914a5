/*
 * Runs the send_chat_message command against a FakeLlama server and compares what the caller gets
 * back with what reached the page, the runtime and the database. A test starts the fake with
 * switches that script its answer, builds a ChatFixture on the fake's port, and makes the call
 * through it. The results are then read from the reply, from the events kept by the fixture's app
 * handle, from the file of recorded requests, and from the records behind f.state->db. The fake
 * has to come first because the fixture takes its port.
 */
#include "db/conversation_records.hpp"
#include "db/model_records.hpp"
#include "db/skill_records.hpp"
#include "db/subscription_records.hpp"

#include "chat_fixture.hpp"
#include "fake_llama.hpp"
#include "support/installed_models.hpp"
#include "support/manual_clock.hpp"

#include <fstream>

using namespace tavrel;

namespace {

// Reads one JSON document per line. A file that cannot be opened gives an empty vector rather than
// an error, so callers check the size or use at(0), which throws when no request was recorded.
std::vector<json> recorded_requests(std::filesystem::path const& file)
{
    std::vector<json> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        out.push_back(json::parse(line));
    return out;
}

// The fallback 999 is a count no test here expects, so a failed query shows up as a mismatch
// instead of passing for "nothing used".
uint32_t usage(ChatFixture& f)
{
    return sum_month_usage(*f.state->db, f.state->options.clock).value_or(999);
}

// When the installed model "m" last answered, as list_installed_models gives it.
std::optional<std::string> last_used(ChatFixture& f)
{
    auto models = load_installed_models(*f.state->db);
    // The odd text keeps a broken setup apart from std::nullopt, which is the valid answer for a
    // model that has not replied yet.
    if (!models || models->size() != 1)
        return "no single installed model";
    return models->front().last_used_date;
}

// Drops the payloads so that the order and the number of events can be compared in one expression.
std::vector<std::string> names(std::vector<std::pair<std::string, nlohmann::ordered_json>> const& events)
{
    std::vector<std::string> out;
    for (auto const& [name, payload] : events)
        out.push_back(name);
    return out;
}

}

TEST(SendChatMessage, StreamsTheReplyStoresItAndCountsIt)
{
    // Declared first and so destroyed last, after the fake server that was given a path inside it.
    test::TempHome scratch;
    auto record = scratch.path() / "requests.jsonl";
    FakeLlama fake(
        FakeLlama::Switches { { "FAKE_LLAMA_REPLY", "Hello there" }, { "FAKE_LLAMA_RECORD_FILE", record.string() } });
    ChatFixture f(fake.port());
    // The blanks around the message matter: the title is expected without them, while the stored
    // message and the one sent to the runtime keep them. No conversationId is passed, so the
    // command has to make one up.
    auto reply = f.call("send_chat_message", { { "message", "  Say hello  " }, { "modelId", "qwen" } });
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << error_text(reply);
    auto const& conversation = reply.value;
    auto id = conversation["id"].get<std::string>();
    // The text form of a version 4 UUID has 36 characters in groups of 8-4-4-4-12. The version
    // digit opens the third group, at index 8 + 1 + 4 + 1 = 14.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(conversation["title"], "Say hello");
    // Without a chosen pack the key is absent, not null.
    EXPECT_FALSE(conversation.contains("skillPackUsed"));
    ASSERT_EQ(conversation["messages"].size(), 2u);
    EXPECT_EQ(conversation["messages"][0]["content"], "  Say hello  ");
    EXPECT_EQ(conversation["messages"][1]["role"], "assistant");
    EXPECT_EQ(conversation["messages"][1]["content"], "Hello there");
    EXPECT_EQ(conversation["messages"][1]["modelId"], "qwen");
    // One exchange counts once, although it stores two messages.
    EXPECT_EQ(usage(f), 1u);

    auto events = f.app->events();
    // The reply "Hello there" arrives as the two tokens "Hello " and "there", and the closing
    // event follows the last of them.
    EXPECT_EQ(names(events), (std::vector<std::string> { "chat-token", "chat-token", "chat-stream-done" }));
    // Comparing dumped text makes the order of the keys count too. The token field holds just the
    // newest piece, while fullContent grows with each event, from "Hello " to "Hello there".
    EXPECT_EQ(events[0].second.dump(),
        (json { { "conversationId", id }, { "fullContent", "Hello " }, { "token", "Hello " } }.dump()));
    EXPECT_EQ(events[1].second.dump(),
        (json { { "conversationId", id }, { "fullContent", "Hello there" }, { "token", "there" } }.dump()));
    EXPECT_EQ(events[2].second.dump(), (json { { "conversationId", id } }.dump()));

    auto sent = recorded_requests(record);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["max_tokens"], 2048);
    EXPECT_EQ(sent[0]["model"], "qwen");
    EXPECT_EQ(sent[0]["stream"], true);
    // The new message is already part of the conversation when the prompt is built, yet it must
    // appear once: one system message and one user message.
    ASSERT_EQ(sent[0]["messages"].size(), 2u);
    EXPECT_EQ(sent[0]["messages"][0]["role"], "system");
    EXPECT_EQ(sent[0]["messages"][1], (json { { "content", "  Say hello  " }, { "role", "user" } }));
}

// The test does not move the clock, so all the times written during the call must be the same
// instant, down to the 250 milliseconds.
TEST(SendChatMessage, StampsAndCountsByTheStateClock)
{
    using namespace std::chrono;
    // A day the machine's own clock is far from.
    test::ManualClock time { sys_days(2031y / May / 20) + hours(8) + minutes(15) + milliseconds(250) };
    FakeLlama fake(FakeLlama::Switches { { "FAKE_LLAMA_REPLY", "ok" } });
    ChatFixture f(fake.port(), time.clock());
    // This row is what last_used reads, and it wants exactly one installed model.
    ASSERT_TRUE(test::insert_installed_model(*f.state->db, { .id = "m", .local_path = "/nowhere/m.gguf" }));
    auto reply = f.call("send_chat_message", { { "message", "hi" }, { "modelId", "m" } });
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << error_text(reply);
    EXPECT_EQ(last_used(f), "2031-05-20T08:15:00.250+00:00");
    EXPECT_EQ(reply.value["createdAt"], "2031-05-20T08:15:00.250+00:00");
    EXPECT_EQ(reply.value["updatedAt"], "2031-05-20T08:15:00.250+00:00");
    ASSERT_EQ(reply.value["messages"].size(), 2u);
    for (auto const& message : reply.value["messages"])
        EXPECT_EQ(message["timestamp"], "2031-05-20T08:15:00.250+00:00") << message["role"];
    // The outer value tells whether the query worked, the inner one whether it found a sum. The
    // date lies in the middle of the month, so no time zone offset can carry the call into April
    // or June.
    auto counted = sum_local_month_usage(*f.state->db, "2031-05-20");
    ASSERT_TRUE(counted && *counted);
    EXPECT_EQ(**counted, 1u);
}

TEST(SendChatMessage, ChosenSkillPackShapesThePromptAndIsNamed)
{
    test::TempHome scratch;
    auto record = scratch.path() / "requests.jsonl";
    FakeLlama fake(FakeLlama::Switches { { "FAKE_LLAMA_REPLY", "ok" }, { "FAKE_LLAMA_RECORD_FILE", record.string() } });
    ChatFixture f(fake.port());
    ASSERT_TRUE(ensure_skill_packs_table(*f.state->db));
    // The pack lists its words in small letters while the message below has them in capitals, and
    // the pack must still be chosen.
    ASSERT_TRUE(upsert_skill_pack(*f.state->db,
        SkillPackRow { "sql", "SQL Expert", "1", "language", R"(["sql","join"])", "Think in sets.", "No SELECT *.", "",
            "/x" }));
    // No conversation "c-1" is stored yet; the id given by the caller becomes the id of the new
    // one.
    auto reply = f.call("send_chat_message",
        { { "message", "Fix this SQL JOIN" }, { "modelId", "m" }, { "conversationId", "c-1" } });
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << error_text(reply);
    EXPECT_EQ(reply.value["id"], "c-1");
    EXPECT_EQ(reply.value["skillPackUsed"], "SQL Expert");
    auto events = f.app->events();
    ASSERT_FALSE(events.empty());
    // The pack is announced ahead of the first token.
    EXPECT_EQ(events[0].first, "chat-skill-pack");
    EXPECT_EQ(events[0].second.dump(), R"({"conversationId":"c-1","skillPackName":"SQL Expert"})");
    // The vector of requests is a temporary, so the text is copied out by get within the same
    // statement.
    auto system = recorded_requests(record).at(0)["messages"][0]["content"].get<std::string>();
    // Searches for the block instead of comparing the whole prompt, which may hold other text
    // around it. Name, prompt and rules are parted by blank lines.
    EXPECT_NE(
        system.find(
            "You are currently operating as: SQL Expert\n\nThink in sets.\n\nRules to follow strictly:\nNo SELECT *."),
        std::string::npos);
}

// The packs are kept in memory between chats: one installed or removed between two chats is
// seen by the second.
TEST(SendChatMessage, APackInstalledOrRemovedBetweenChatsIsSeenByTheNext)
{
    FakeLlama fake(FakeLlama::Switches { { "FAKE_LLAMA_REPLY", "ok" } });
    ChatFixture f(fake.port());
    // Sends the same message under a new conversation id each time, so no earlier history can sway
    // the choice. A missing key is turned into "none".
    auto used = [&](std::string const& conversation) {
        auto reply = f.call("send_chat_message",
            { { "message", "Fix this SQL JOIN" }, { "modelId", "m" }, { "conversationId", conversation } });
        // EXPECT is needed here: a failing ASSERT returns without a value, which a lambda
        // returning a string does not allow.
        EXPECT_EQ(reply.kind, Reply::Kind::Ok) << error_text(reply);
        return reply.value.value("skillPackUsed", std::string("none"));
    };
    // This chat comes before the insert so that memory already holds a list without the pack,
    // which the second chat must not go on using.
    EXPECT_EQ(used("c-1"), "none");
    ASSERT_TRUE(ensure_skill_packs_table(*f.state->db));
    ASSERT_TRUE(upsert_skill_pack(*f.state->db,
        SkillPackRow { "sql", "SQL Expert", "1", "language", R"(["sql"])", "Think in sets.", "", "", "/x" }));
    EXPECT_EQ(used("c-2"), "SQL Expert");
    ASSERT_TRUE(delete_skill_pack(*f.state->db, "sql"));
    EXPECT_EQ(used("c-3"), "none");
}

TEST(SendChatMessage, HistoryCarriesTheTwentyNewestMessages)
{
    test::TempHome scratch;
    auto record = scratch.path() / "requests.jsonl";
    FakeLlama fake(FakeLlama::Switches { { "FAKE_LLAMA_REPLY", "ok" }, { "FAKE_LLAMA_RECORD_FILE", record.string() } });
    ChatFixture f(fake.port());
    auto& db = *f.state->db;
    ASSERT_TRUE(ensure_conversation(db, "c", "first", "m", "2026-01-01T00:00:00+00:00"));
    // Stores "msg 0" to "msg 23", one second apart. Even numbers are from the user and odd ones
    // from the assistant.
    for (int i = 0; i < 24; ++i) {
        char time[40];
        // The zero padding keeps the times in the right order when they are compared as text: 09
        // comes before 10.
        std::snprintf(time, sizeof time, "2026-01-01T00:00:%02d+00:00", i);
        auto id = "m" + std::to_string(i);
        auto ok = i % 2 ? insert_assistant_message(db, id, "c", "msg " + std::to_string(i), "m", time)
                        : insert_user_message(db, id, "c", "msg " + std::to_string(i), "m", time);
        ASSERT_TRUE(ok);
    }
    auto reply
        = f.call("send_chat_message", { { "message", "newest" }, { "modelId", "m" }, { "conversationId", "c" } });
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << error_text(reply);
    auto messages = recorded_requests(record).at(0)["messages"];
    // With the new message the conversation has 25 messages. The newest 20 are "msg 5" to "msg
    // 23", which makes 19, and "newest"; the system message in front comes on top of the limit and
    // brings the total to 21.
    ASSERT_EQ(messages.size(), 21u);
    EXPECT_EQ(messages[0]["role"], "system");
    EXPECT_EQ(messages[1]["content"], "msg 5");
    EXPECT_EQ(messages[20], (json { { "content", "newest" }, { "role", "user" } }));
    EXPECT_EQ(reply.value["title"], "first") << "an existing conversation keeps its title";
}

TEST(SendChatMessage, EmptyRepliesAreStoredAsNoResponse)
{
    // The first script sends nothing at all, the second a single token of blanks and a line feed.
    // The script is itself JSON, so the doubled backslash leaves an escape for the inner document,
    // while the plain \n become the real line feeds that end the event.
    for (std::string script : { R"([])", R"(["data: {\"choices\":[{\"delta\":{\"content\":\" \\n \"}}]}\n\n"])" }) {
        FakeLlama fake(FakeLlama::Switches { { "FAKE_LLAMA_SCRIPT", script } });
        ChatFixture f(fake.port());
        auto reply = f.call("send_chat_message", { { "message", "hi" }, { "modelId", "m" } });
        ASSERT_EQ(reply.kind, Reply::Kind::Ok) << error_text(reply);
        // A reply of nothing but white space is treated like no reply, and the page still gets its
        // closing event.
        EXPECT_EQ(reply.value["messages"][1]["content"], "No response generated.") << script;
        EXPECT_EQ(f.app->events().back().first, "chat-stream-done") << script;
    }
}

TEST(SendChatMessage, FailuresKeepWhatWasSentAndShownAndLeaveUsageAlone)
{
    struct Case {
        char const* label;
        FakeLlama::Switches switches; // empty: nothing listens
        std::string error;
        // Set where the error ends in a detail that depends on the connection, so just its
        // beginning is compared.
        bool prefix_only;
        std::vector<std::string> stored; // the contents kept, in order
    };
    std::vector<Case> cases {
        { "nothing listening", {},
            "RUNTIME_ERROR: Runtime error: Runtime is not running. Please start the runtime first.", false,
            { "hello" } },
        { "503", { { "FAKE_LLAMA_CHAT_STATUS", "503" } },
            "RUNTIME_ERROR: Runtime error: Runtime returned status 503 Service Unavailable", false, { "hello" } },
        // The part of the reply the page was shown stays in the conversation.
        { "cut mid-way",
            { { "FAKE_LLAMA_SCRIPT",
                R"(["data: {\"choices\":[{\"delta\":{\"content\":\"par\"}}]}\n\n",{"cut":true}])" } },
            "NETWORK_ERROR: Network error: Stream error: ", true, { "hello", "par" } },
    };
    for (auto const& c : cases) {
        // Declared before the fixture, so a running server outlives it. Left empty, it makes the
        // call go to a free port where nobody answers.
        std::optional<FakeLlama> fake;
        if (!c.switches.empty())
            fake.emplace(c.switches);
        ChatFixture f(fake ? fake->port() : tavrel::test::free_port());
        ASSERT_TRUE(test::insert_installed_model(*f.state->db, { .id = "m", .local_path = "/nowhere/m.gguf" }));
        // The conversation id is chosen here because a failed reply carries none, and the stored
        // messages must be looked up afterwards.
        auto reply
            = f.call("send_chat_message", { { "message", "hello" }, { "modelId", "m" }, { "conversationId", "c" } });
        auto text = error_text(reply);
        if (c.prefix_only)
            EXPECT_TRUE(text.starts_with(c.error)) << c.label << ": " << text;
        else
            EXPECT_EQ(text, c.error) << c.label;
        auto stored = load_conversation(*f.state->db, "c");
        ASSERT_TRUE(stored) << c.label;
        std::vector<std::string> contents;
        for (auto const& message : stored->messages)
            contents.push_back(message.role + ":" + message.content);
        // The first stored content is the user's and what follows is the assistant's. For the cut
        // stream this gives "user:hello" and "assistant:par".
        std::vector<std::string> expected;
        for (size_t i = 0; i < c.stored.size(); ++i)
            expected.push_back((i == 0 ? "user:" : "assistant:") + c.stored[i]);
        EXPECT_EQ(contents, expected) << c.label;
        EXPECT_EQ(usage(f), 0u) << c.label;
        EXPECT_EQ(last_used(f), std::nullopt) << c.label;
        // Tokens may have been published before the failure, so the list need not be empty; it
        // must just not claim a finished reply.
        for (auto const& [name, payload] : f.app->events())
            EXPECT_NE(name, "chat-stream-done") << c.label;
    }
}

TEST(SendChatMessage, RefusesAnEmptyMessageBeforeStoringAnything)
{
    // No fake server is needed, since the refusal comes before the runtime is asked.
    ChatFixture f;
    auto reply = f.call("send_chat_message", { { "message", " \n\t " }, { "modelId", "m" } });
    EXPECT_EQ(error_text(reply), "GENERIC_ERROR: Message cannot be empty");
    EXPECT_TRUE(list_recent_conversations(*f.state->db)->empty());
    // A number as conversationId fails while the arguments are decoded, hence Rejected and not the
    // Error of a command that ran.
    EXPECT_EQ(f.call("send_chat_message", { { "message", "x" }, { "modelId", "m" }, { "conversationId", 5 } }).kind,
        Reply::Kind::Rejected);
}
