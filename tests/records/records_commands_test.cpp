/*
 * Runs the record commands by name with JSON arguments and checks the replies as a caller would
 * see them. Rows are prepared directly through the record functions on the fixture's database,
 * which the application state shares, so a command sees them at once. A reply is Ok, Error when
 * the command itself fails, or Rejected when its arguments don't fit.
 */
#include "db/conversation_records.hpp"
#include "db/model_records.hpp"
#include "db/session_records.hpp"
#include "records_fixture.hpp"
#include "state/app_state.hpp"
#include "support/command_call.hpp"
#include "support/test_state.hpp"

using namespace tavrel;

namespace {

struct RecordsCommands : test::DatabaseFixture {
    // The base fixture is constructed first, so home and db are ready when the state is built from
    // them.
    std::shared_ptr<AppState> state = test::make_state(home.path(), db);

    Reply call(std::string name, json args = json::object())
    {
        return test::call_command(state, std::move(name), std::move(args));
    }
};

}

// Having no data is a normal answer for lists and for the session, which is null. Only asking for
// one particular conversation is an error.
TEST_F(RecordsCommands, EmptyDatabaseAnswers)
{
    EXPECT_EQ(call("list_installed_models").value.dump(), "[]");
    EXPECT_EQ(call("get_conversations").value.dump(), "[]");
    EXPECT_EQ(call("get_session").value.dump(), "null");
    auto missing = call("get_conversation", { { "conversationId", "x" } });
    EXPECT_EQ(missing.kind, Reply::Kind::Error);
    EXPECT_EQ(missing.value.dump(), R"({"code":"GENERIC_ERROR","message":"Conversation not found"})");
}

TEST_F(RecordsCommands, ConversationCommandsReadAndDelete)
{
    ASSERT_TRUE(ensure_conversation(*db, "c", "Hi there", "m", "2026-12-16T05:00:00+00:00"));
    ASSERT_TRUE(insert_user_message(*db, "m1", "c", "Hi there", "m", "2026-12-16T05:00:01+00:00"));
    auto list = call("get_conversations");
    EXPECT_EQ(list.value.dump(),
        R"([{"id":"c","title":"Hi there","modelId":"m","createdAt":"2026-12-16T05:00:00+00:00",)"
        R"("updatedAt":"2026-12-16T05:00:01+00:00"}])");
    auto one = call("get_conversation", { { "conversationId", "c" } });
    ASSERT_EQ(one.kind, Reply::Kind::Ok);
    EXPECT_EQ(one.value["messages"][0]["content"], "Hi there");

    // A number in place of text and a key in snake case are both Rejected, not Error: argument
    // names must match exactly, in camel case.
    EXPECT_EQ(call("delete_conversation", { { "conversationId", 42 } }).kind, Reply::Kind::Rejected);
    EXPECT_EQ(call("get_conversation", { { "conversation_id", "c" } }).kind, Reply::Kind::Rejected);
    auto deleted = call("delete_conversation", { { "conversationId", "c" } });
    EXPECT_EQ(deleted.kind, Reply::Kind::Ok);
    // Deleting has nothing to return, so success is a null value.
    EXPECT_TRUE(deleted.value.is_null());
    EXPECT_EQ(call("get_conversations").value.dump(), "[]");
}

TEST_F(RecordsCommands, ModelsAndSessionAreWrittenInTheirJsonForm)
{
    ASSERT_TRUE(insert_detected_model(*db, "m", "m", "m.gguf", "/m.gguf", 5));
    auto models = call("list_installed_models").value;
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0]["storageUsed"], 5);
    // A signup without a display name stores it as null but the phone as an empty string, and the
    // JSON keeps that difference.
    ASSERT_TRUE(save_signup_session(*db, "u", "a@b", std::nullopt, "tok", "ref", "exp"));
    EXPECT_EQ(call("get_session").value.dump(),
        R"({"userId":"u","email":"a@b","displayName":null,"phone":"","token":"tok","refreshToken":"ref","expiresAt":"exp"})");
}
