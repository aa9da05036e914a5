#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// One stored message.
struct ConversationMessage {
    std::string id;
    std::string role;
    std::string content;
    std::string timestamp;
    std::string model_id;
    std::optional<std::string> skill_pack_used;

    bool operator==(ConversationMessage const&) const = default;
};

// A conversation with all its messages, oldest first.
struct Conversation {
    std::string id;
    std::string title;
    std::string model_id;
    std::string created_at;
    std::string updated_at;
    std::vector<ConversationMessage> messages;
    std::optional<std::string> skill_pack_used;

    bool operator==(Conversation const&) const = default;
};

// One row of the recent-conversations list.
struct ConversationSummary {
    std::string id;
    std::string title;
    std::string model_id;
    std::string created_at;
    std::string updated_at;

    bool operator==(ConversationSummary const&) const = default;
};

// Members in declared order, camelCase; skillPackUsed is left out when it has no value.
void to_json(nlohmann::ordered_json&, ConversationMessage const&);
void to_json(nlohmann::ordered_json&, Conversation const&);
void to_json(nlohmann::ordered_json&, ConversationSummary const&);

// The title of a new conversation, on one line: the first message trimmed of Unicode white
// space, each run of white space holding a line break made one blank, and when that is
// longer than 40 bytes, its longest beginning of at most 37 bytes that ends on
// a character boundary, followed by "...".
std::string conversation_title(std::string_view first_message);

}
