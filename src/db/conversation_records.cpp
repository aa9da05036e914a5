/*
 * Reads and writes conversations and their messages through a database handle. Storing a message
 * writes its time both to the message row and to the conversation's updated_at, the column that
 * orders the recent list. Rows become records by column position, so a SELECT and its mapping
 * function must change together. Where a write runs in a transaction, the first failing statement
 * returns through TRY and the earlier ones are rolled back.
 */
#include "db/conversation_records.hpp"

#include "db/query.hpp"

#include <nlohmann/json.hpp>

namespace tavrel {

namespace {

// Shared by both ways of storing a user message; the role is fixed in the text, so the five
// parameters are id, conversation, content, model and time.
constexpr std::string_view USER_MESSAGE_INSERT
    = "INSERT INTO messages (id, conversation_id, role, content, model_id, timestamp)\n"
      "             VALUES (?1, ?2, 'user', ?3, ?4, ?5)";

// Only updated_at moves: the conversation keeps its own model_id even when the message names
// another. The UPDATE does not fail when no row has the id, it just changes nothing.
Result<void> insert_message(DatabaseHandle& db, std::string_view insert_sql, std::string const& message_id,
    std::string const& conversation_id, std::string const& content, std::string const& model_id,
    std::string const& time)
{
    return with_db(db, [&](Connection& c) {
        return c.transaction([&]() -> Result<void> {
            TRY(c.execute(insert_sql, message_id, conversation_id, content, model_id, time));
            TRY(c.execute("UPDATE conversations SET updated_at = ?1 WHERE id = ?2", time, conversation_id));
            return {};
        });
    });
}

Result<ConversationSummary> map_summary_row(Statement const& row)
{
    return ConversationSummary { TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.text(3)),
        TRY(row.text(4)) };
}

Result<ConversationMessage> map_message_row(Statement const& row)
{
    ConversationMessage m;
    m.id = TRY(row.text(0));
    m.role = TRY(row.text(1));
    m.content = TRY(row.text(2));
    m.model_id = TRY(row.text(3));
    m.timestamp = TRY(row.text(4));
    return m;
}

// ordered_json keeps insertion order, so role comes before content when the entry is written out.
Result<nlohmann::ordered_json> map_history_row(Statement const& row)
{
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["role"] = TRY(row.text(0));
    entry["content"] = TRY(row.text(1));
    return entry;
}

}

// ?4 is bound once and used twice, so a new conversation starts with equal created_at and
// updated_at. An existing one is left as it is, title and updated_at included.
Result<void> ensure_conversation(DatabaseHandle& db, std::string const& conversation_id, std::string const& message,
    std::string const& model_id, std::string const& time)
{
    return with_db(db, [&](Connection& c) -> Result<void> {
        TRY(c.execute("INSERT OR IGNORE INTO conversations (id, title, model_id, created_at, updated_at)\n"
                      "             VALUES (?1, ?2, ?3, ?4, ?4)",
            conversation_id, conversation_title(message), model_id, time));
        return {};
    });
}

Result<void> store_user_message(DatabaseHandle& db, std::string const& message_id, std::string const& conversation_id,
    std::string const& content, std::string const& model_id, std::string const& time)
{
    return with_db(db, [&](Connection& c) {
        // The conversation insert is repeated here because ensure_conversation goes through the
        // handle and would commit apart from the message.
        return c.transaction([&]() -> Result<void> {
            TRY(c.execute("INSERT OR IGNORE INTO conversations (id, title, model_id, created_at, updated_at)\n"
                          "             VALUES (?1, ?2, ?3, ?4, ?4)",
                conversation_id, conversation_title(content), model_id, time));
            TRY(c.execute(USER_MESSAGE_INSERT, message_id, conversation_id, content, model_id, time));
            // Needed when the conversation existed already, since the ignored insert left its old
            // updated_at; for a new one this writes the same time again.
            TRY(c.execute("UPDATE conversations SET updated_at = ?1 WHERE id = ?2", time, conversation_id));
            return {};
        });
    });
}

Result<void> insert_user_message(DatabaseHandle& db, std::string const& message_id, std::string const& conversation_id,
    std::string const& content, std::string const& model_id, std::string const& time)
{
    return insert_message(db, USER_MESSAGE_INSERT, message_id, conversation_id, content, model_id, time);
}

Result<void> insert_assistant_message(DatabaseHandle& db, std::string const& message_id,
    std::string const& conversation_id, std::string const& content, std::string const& model_id,
    std::string const& time)
{
    return insert_message(db,
        "INSERT INTO messages (id, conversation_id, role, content, model_id, timestamp)\n"
        "             VALUES (?1, ?2, 'assistant', ?3, ?4, ?5)",
        message_id, conversation_id, content, model_id, time);
}

Result<std::vector<ConversationSummary>> list_recent_conversations(DatabaseHandle& db)
{
    return with_db(db, [](Connection& c) {
        return query_rows(c,
            "SELECT id, title, model_id, created_at, updated_at\n"
            "             FROM conversations\n"
            "             ORDER BY updated_at DESC\n"
            "             LIMIT 50",
            map_summary_row);
    });
}

Result<Conversation> load_conversation(DatabaseHandle& db, std::string const& conversation_id)
{
    return with_db(db, [&](Connection& c) -> Result<Conversation> {
        auto row = query_one(c,
            "SELECT id, title, model_id, created_at, updated_at\n"
            "                 FROM conversations\n"
            "                 WHERE id = ?1",
            map_summary_row, conversation_id);
        // Every failure of the first read gives this one message, while a failure in reading the
        // messages is passed on as it is.
        if (!row)
            return fail(AppError::generic("Conversation not found"));
        Conversation conversation { row->id, row->title, row->model_id, row->created_at, row->updated_at, {}, {} };
        conversation.messages = TRY(query_rows(c,
            "SELECT id, role, content, model_id, timestamp\n"
            "             FROM messages\n"
            "             WHERE conversation_id = ?1\n"
            "             ORDER BY timestamp ASC",
            map_message_row, conversation_id));
        return conversation;
    });
}

Result<std::vector<nlohmann::ordered_json>> load_chat_history(DatabaseHandle& db, std::string const& conversation_id)
{
    return with_db(db, [&](Connection& c) {
        // The inner query sorts downwards to take the newest 20, and the outer one turns them
        // round: of 25 messages this gives the 6th to the 25th. Equal timestamps are settled by
        // rowid in both, so the cut and the order stay definite.
        return query_rows(c,
            "SELECT role, content FROM (\n"
            "    SELECT role, content, timestamp, rowid AS position FROM messages\n"
            "    WHERE conversation_id = ?1\n"
            "    ORDER BY timestamp DESC, position DESC\n"
            "    LIMIT 20)\n"
            "ORDER BY timestamp ASC, position ASC",
            map_history_row, conversation_id);
    });
}

Result<void> delete_conversation_rows(DatabaseHandle& db, std::string const& conversation_id)
{
    return with_db(db, [&](Connection& c) {
        return c.transaction([&]() -> Result<void> {
            // Messages go first, so no message row refers to a conversation already gone. An
            // unknown id deletes nothing and still succeeds.
            TRY(c.execute("DELETE FROM messages WHERE conversation_id = ?1", conversation_id));
            TRY(c.execute("DELETE FROM conversations WHERE id = ?1", conversation_id));
            return {};
        });
    });
}

}
