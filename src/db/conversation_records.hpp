#pragma once

#include "db/database.hpp"
#include "db/records/conversation.hpp"

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace tavrel {

// Operations on conversations and messages; each is one with_db call, and one transaction
// where it writes more than one row. Times are the
// callers' RFC 3339 texts, so ordering the texts orders them in time.

// Creates the conversation, titled from its first message, unless the id has a row already.
Result<void> ensure_conversation(DatabaseHandle&, std::string const& conversation_id, std::string const& message,
    std::string const& model_id, std::string const& time);

// A message from the user in one transaction: creates the conversation as ensure_conversation
// does (so a new conversation never stands without its first message), stores the message and
// moves updated_at to its time.
Result<void> store_user_message(DatabaseHandle&, std::string const& message_id, std::string const& conversation_id,
    std::string const& content, std::string const& model_id, std::string const& time);

// Stores the message, then moves the conversation's updated_at to the message's time.
Result<void> insert_user_message(DatabaseHandle&, std::string const& message_id, std::string const& conversation_id,
    std::string const& content, std::string const& model_id, std::string const& time);
Result<void> insert_assistant_message(DatabaseHandle&, std::string const& message_id,
    std::string const& conversation_id, std::string const& content, std::string const& model_id,
    std::string const& time);

// The 50 most recently updated conversations, newest first.
Result<std::vector<ConversationSummary>> list_recent_conversations(DatabaseHandle&);

// The conversation with all its messages, oldest first; Generic "Conversation not found"
// when its row cannot be read.
Result<Conversation> load_conversation(DatabaseHandle&, std::string const& conversation_id);

// The 20 newest messages, oldest first, each {"role": …, "content": …}.
Result<std::vector<nlohmann::ordered_json>> load_chat_history(DatabaseHandle&, std::string const& conversation_id);

// Deletes the messages, then the conversation.
Result<void> delete_conversation_rows(DatabaseHandle&, std::string const& conversation_id);

}
