/*
 * Exercises conversations and their messages against a real SQLite file: creating, listing,
 * loading, reading chat history and deleting. A conversation row has to exist before its messages,
 * since a foreign key ties them together, and each stored message moves the conversation's updated
 * time. That time orders the recent list, and message timestamps order the history. Rows that
 * cannot be read are put in with raw SQL to show that they are skipped, and the last test covers
 * how a title is made from a first message.
 */
#include "db/conversation_records.hpp"
#include "records_fixture.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

using namespace tavrel;

namespace {

// Gives timestamps of equal width, so comparing them as text also compares them as times. For
// example, 100 becomes 05:01:40. Seconds should stay between 0 and 3599, as the hour is fixed.
std::string time_at(int second)
{
    char text[64];
    std::snprintf(text, sizeof text, "2026-12-16T05:%02d:%02d+00:00", second / 60, second % 60);
    return text;
}

struct ConversationRecords : test::DatabaseFixture {
    // The id joins conversation and number, so ("c", 1) is stored as "c-m1" and the same number
    // can be used again in another conversation. Any role other than "user" is stored through the
    // assistant insert.
    void add(std::string const& conversation, int n, int second, char const* role = "user")
    {
        std::string id = conversation + "-m" + std::to_string(n);
        auto r = std::string(role) == "user"
            ? insert_user_message(*db, id, conversation, "message " + std::to_string(n), "model", time_at(second))
            : insert_assistant_message(*db, id, conversation, "message " + std::to_string(n), "model", time_at(second));
        // A failed assertion here only leaves this helper; the calling test marks itself failed
        // but runs on.
        ASSERT_TRUE(r) << r.error().message();
    }
};

}

// The second call for the same id succeeds but leaves the title and model of the first in place.
// Creation time stays at second 1, while the updated time follows the last message to second 4.
TEST_F(ConversationRecords, FirstMessageCreatesAndTitlesTheConversation)
{
    ASSERT_TRUE(ensure_conversation(*db, "c", "  Hello world  ", "m1", time_at(1)));
    ASSERT_TRUE(ensure_conversation(*db, "c", "Another first line", "m2", time_at(2)));
    add("c", 1, 3);
    add("c", 2, 4, "assistant");
    auto c = load_conversation(*db, "c");
    ASSERT_TRUE(c) << c.error().message();
    EXPECT_EQ(c->title, "Hello world");
    EXPECT_EQ(c->model_id, "m1");
    EXPECT_EQ(c->created_at, time_at(1));
    EXPECT_EQ(c->updated_at, time_at(4));
    ASSERT_EQ(c->messages.size(), 2u);
    EXPECT_EQ(c->messages[1].role, "assistant");
    EXPECT_EQ(nlohmann::ordered_json(c->messages[0]).dump(),
        R"({"id":"c-m1","role":"user","content":"message 1","timestamp":")" + time_at(3) + R"(","modelId":"model"})");
    // An unset skill pack is left out of the JSON altogether, not written as null.
    nlohmann::ordered_json j = *c;
    EXPECT_FALSE(j.contains("skillPackUsed"));
    c->skill_pack_used = "Rust";
    // The first 77 characters end just before the seconds of createdAt, which is enough to fix the
    // order of the leading keys.
    EXPECT_EQ(nlohmann::ordered_json(*c).dump().substr(0, 77),
        R"({"id":"c","title":"Hello world","modelId":"m1","createdAt":"2026-12-16T05:00:)");
    EXPECT_EQ(nlohmann::ordered_json(*c)["skillPackUsed"], "Rust");
}

// An unknown id is an error, but a conversation without messages loads normally and writes an
// empty array. Its two times are equal until a message arrives.
TEST_F(ConversationRecords, UnknownConversationIsNotFoundAndEmptyOneHasNoMessages)
{
    auto missing = load_conversation(*db, "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), AppError::generic("Conversation not found"));
    EXPECT_EQ(missing.error().to_json().dump(), R"({"code":"GENERIC_ERROR","message":"Conversation not found"})");

    ASSERT_TRUE(ensure_conversation(*db, "c", "hi", "m", time_at(1)));
    auto empty = load_conversation(*db, "c");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->messages.empty());
    EXPECT_EQ(nlohmann::ordered_json(*empty)["messages"].dump(), "[]");
    EXPECT_EQ(empty->created_at, empty->updated_at);
}

// Covers two refused inserts: one with no parent conversation and one that repeats an id.
TEST_F(ConversationRecords, MessageForAMissingConversationFailsAndStoresNothing)
{
    auto r = insert_user_message(*db, "m", "none", "x", "model", time_at(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Database error: FOREIGN KEY constraint failed");
    ASSERT_TRUE(ensure_conversation(*db, "c", "hi", "m", time_at(1)));
    add("c", 1, 2);
    auto repeated = insert_user_message(*db, "c-m1", "c", "x", "model", time_at(3));
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error().message(), "Database error: UNIQUE constraint failed: messages.id");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages"), "1");
    // The refused insert carried second 3, but the time is still second 2, so a failed message
    // leaves its conversation untouched.
    EXPECT_EQ(scalar("SELECT updated_at FROM conversations"), time_at(2));
}

// With 51 conversations and a limit of 50, the oldest, c0, falls out and the list runs from c50
// down to c1.
TEST_F(ConversationRecords, RecentListHoldsTheNewestFiftyNewestFirst)
{
    for (int i = 0; i < 51; ++i)
        ASSERT_TRUE(ensure_conversation(*db, "c" + std::to_string(i), "hi", "m", time_at(i)));
    auto list = list_recent_conversations(*db);
    ASSERT_EQ(list->size(), 50u);
    EXPECT_EQ(list->front().id, "c50");
    EXPECT_EQ(list->back().id, "c1");

    // Second 100 is later than any creation time, so the new message brings c0 back, and to the
    // front. The list therefore follows the updated time, not the creation time.
    add("c0", 1, 100);
    list = list_recent_conversations(*db);
    EXPECT_EQ(list->front().id, "c0");
    EXPECT_EQ(list->front().updated_at, time_at(100));
    EXPECT_EQ(nlohmann::ordered_json(list->front()).dump(),
        R"({"id":"c0","title":"hi","modelId":"m","createdAt":")" + time_at(0) + R"(","updatedAt":")" + time_at(100)
            + "\"}");
}

// Of 25 messages the newest 20 remain, numbers 6 to 25, returned oldest first. Even numbers were
// stored as assistant, so the history opens with an assistant message.
TEST_F(ConversationRecords, HistoryIsTheNewestTwentyOldestFirst)
{
    ASSERT_TRUE(ensure_conversation(*db, "c", "hi", "m", time_at(0)));
    ASSERT_TRUE(ensure_conversation(*db, "other", "hi", "m", time_at(0)));
    for (int i = 1; i <= 25; ++i)
        add("c", i, i, i % 2 ? "user" : "assistant");
    // A later message in another conversation must not take a place in this history.
    add("other", 99, 200);
    auto history = load_chat_history(*db, "c");
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 20u);
    EXPECT_EQ(history->front().dump(), R"({"role":"assistant","content":"message 6"})");
    EXPECT_EQ(history->back().dump(), R"({"role":"user","content":"message 25"})");

    ASSERT_TRUE(ensure_conversation(*db, "short", "hi", "m", time_at(0)));
    // Times run against the insertion order: message 1 gets second 9, message 2 second 8 and
    // message 3 second 7. Message 3 must come first, which shows that the timestamp decides and
    // not the order of writing.
    for (int i = 1; i <= 3; ++i)
        add("short", i, 10 - i);
    auto few = *load_chat_history(*db, "short");
    ASSERT_EQ(few.size(), 3u);
    EXPECT_EQ(few[0]["content"], "message 3");
    EXPECT_EQ(few[2]["content"], "message 1");
}

// One damaged row must not make the whole conversation or list unavailable.
TEST_F(ConversationRecords, UnreadableRowsAreSkipped)
{
    ASSERT_TRUE(ensure_conversation(*db, "c", "hi", "m", time_at(0)));
    add("c", 1, 1);
    // The blobs stand where text is expected, which the normal insert functions would not produce.
    // The 'z' time would sort the bad conversation to the top of the list if it were not skipped.
    sql("INSERT INTO messages (id, conversation_id, role, content, model_id, timestamp)"
        " VALUES ('blob', 'c', 'user', x'00', 'm', '2026-12-16T05:00:02+00:00');"
        "INSERT INTO conversations (id, title, model_id, created_at, updated_at) VALUES ('bad', x'01', 'm', 'a', 'z');");
    EXPECT_EQ(load_conversation(*db, "c")->messages.size(), 1u);
    EXPECT_EQ(load_chat_history(*db, "c")->size(), 1u);
    EXPECT_EQ(list_recent_conversations(*db)->size(), 1u);
    // Loading the damaged conversation directly gives the same error as an id that doesn't exist.
    EXPECT_EQ(load_conversation(*db, "bad").error(), AppError::generic("Conversation not found"));
}

// Deleting is repeatable: an id with no rows succeeds as well. Messages go with their
// conversation, so none are left behind.
TEST_F(ConversationRecords, DeleteRemovesMessagesAndConversation)
{
    ASSERT_TRUE(ensure_conversation(*db, "c", "hi", "m", time_at(0)));
    add("c", 1, 1);
    ASSERT_TRUE(delete_conversation_rows(*db, "c"));
    ASSERT_TRUE(delete_conversation_rows(*db, "never"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages"), "0");
    EXPECT_EQ(load_conversation(*db, "c").error(), AppError::generic("Conversation not found"));
}

// The limit is 40 bytes, not characters. Longer text is cut to at most 37 bytes plus three dots,
// so 41 letters keep 37. Trimming comes before measuring, and a line break with the white space
// around it becomes one space, while runs of blanks inside a line are kept.
TEST(ConversationTitle, OneTrimmedLineCutAtACharacterBoundary)
{
    // With 36 letters, a two-byte character would end at byte 38. It is dropped whole instead of
    // being split at byte 37.
    std::string letters36(36, 'a');
    struct Case {
        std::string message;
        std::string title;
    };
    std::vector<Case> const cases {
        { "  Hello world  ", "Hello world" },
        { std::string(40, 'x'), std::string(40, 'x') },
        { std::string(41, 'x'), std::string(37, 'x') + "..." },
        { letters36 + "\xc3\xa9" + "more text", letters36 + "..." },
        { [] {
             // Twenty characters of three bytes make 60 bytes, so the text is cut although it has
             // fewer than 40 characters.
             std::string s;
             for (int i = 0; i < 20; ++i)
                 s += "\xe2\x82\xac";
             return s;
         }(),
            [] {
                // Twelve characters take 36 bytes; a thirteenth would reach 39 and pass the limit
                // of 37.
                std::string s;
                for (int i = 0; i < 12; ++i)
                    s += "\xe2\x82\xac";
                return s + "...";
            }() },
        { " \t\n\xe3\x80\x80", "" },
        { "\xc2\xa0hi\xe2\x80\xa8", "hi" },
        { "\n" + std::string(40, 'y') + "\n", std::string(40, 'y') },
        { "Fix this:\r\n\r\n  int x;\nthanks", "Fix this: int x; thanks" },
        { "a\u2028b\u0085c\u2029d\fe\vf", "a b c d e f" },
        { "kept  \t runs", "kept  \t runs" },
        { "first line\n" + std::string(40, 'z'), "first line " + std::string(26, 'z') + "..." },
    };
    for (auto const& c : cases)
        EXPECT_EQ(conversation_title(c.message), c.title) << c.message;
}
