#pragma once

#include "chat/context_fit.hpp"
#include "db/records/conversation.hpp"
#include "db/records/skill_pack.hpp"
#include "errors/result.hpp"
#include "util/clock.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tavrel {

class AppHandle;
class DatabaseHandle;

struct ChatMessageRequest {
    std::string message;
    std::string model_id;
    std::optional<std::string> conversation_id; // none: a new conversation
};

// Stores the user's message, streams the model's reply from llama-server (events
// "chat-skill-pack", "chat-token", "chat-stream-done"), stores the reply, counts the
// message in today's usage and returns the conversation as stored. Both messages are
// stamped, and the day counted, by the clock. The history sent is fitted to the runtime's
// context (fit_to_context). The system prompt is chosen from packs, the installed skill packs
// in load order.
Result<Conversation> send_chat_message(DatabaseHandle&, UtcClock const&, ChatRuntime const&,
    std::vector<SkillPack> const& packs, AppHandle&, ChatMessageRequest const&);

}
