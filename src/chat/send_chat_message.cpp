/*
 * Carries one chat message from the page to a stored reply. The user's message is stored, the
 * history is read back, put behind the system message, fitted to the context and streamed to the
 * model, with events sent on the way. A finished reply is stored and counted; a broken one is
 * stored as far as it was shown, and the call still fails. The user's message stays stored either
 * way.
 */
#include "chat/send_chat_message.hpp"

#include "chat/answered_chat.hpp"
#include "chat/chat_stream.hpp"
#include "chat/context_fit.hpp"
#include "chat/runtime_completion.hpp"
#include "db/conversation_records.hpp"
#include "db/database.hpp"
#include "events/app_handle.hpp"
#include "runtime/chat_completion_request.hpp"
#include "skills/system_prompt.hpp"
#include "util/logged_failure.hpp"
#include "util/unicode_text.hpp"
#include "util/uuid.hpp"

namespace tavrel {

namespace {

using Payload = nlohmann::ordered_json;

// The outgoing messages: the system message chosen for the text, then the history.
nlohmann::json outgoing_messages(std::string_view text, std::vector<SkillPack> const& packs,
    std::vector<nlohmann::ordered_json> const& history, std::optional<std::string>& chosen)
{
    auto messages = nlohmann::json::array();
    // build_system_prompt gets the array while it is still empty, so what it adds stands before
    // the history.
    chosen = build_system_prompt(text, packs, messages);
    for (auto const& entry : history)
        messages.push_back(chat_message(entry["role"].get<std::string>(), entry["content"].get<std::string>()));
    return messages;
}

// What the page was shown of a reply whose stream broke off is stored, so the conversation
// still holds it; the send fails all the same.
void keep_partial_reply(DatabaseHandle& db, UtcClock const& clock, std::string const& conversation_id,
    std::string const& model_id, std::string const& shown)
{
    if (trim_white_space(shown).empty())
        return;
    // A failure to store is logged and not returned, so the caller still reports the stream's
    // error.
    log_if_failed(insert_assistant_message(db, new_uuid_v4(), conversation_id, shown, model_id, rfc3339(clock())),
        "Keeping the part of a reply that came before its stream broke off");
}

}

Result<Conversation> send_chat_message(DatabaseHandle& db, UtcClock const& clock, ChatRuntime const& runtime,
    std::vector<SkillPack> const& packs, AppHandle& app, ChatMessageRequest const& request)
{
    if (trim_white_space(request.message).empty())
        return fail(AppError::generic("Message cannot be empty"));
    auto conversation_id = request.conversation_id.value_or(new_uuid_v4());
    auto sent_at = rfc3339(clock());
    // outgoing_messages adds no user turn of its own, so the message has to be stored before the
    // history is loaded.
    TRY(store_user_message(db, new_uuid_v4(), conversation_id, request.message, request.model_id, sent_at));
    auto history = TRY(load_chat_history(db, conversation_id));
    std::optional<std::string> chosen;
    auto messages = outgoing_messages(request.message, packs, history, chosen);
    // Uses the same reply limit that streamed_chat_body puts in the request, so the two have to
    // change together.
    fit_to_context(messages, { request.model_id, CHAT_REPLY_MAX_TOKENS }, runtime);
    if (chosen)
        app.emit("chat-skill-pack", Payload { { "conversationId", conversation_id }, { "skillPackName", *chosen } });

    std::string shown;
    auto streamed = stream_chat_reply(runtime, streamed_chat_body(std::move(messages), request.model_id),
        [&](std::string const& token, std::string const& full_content) {
            // Kept outside the callback, so that keep_partial_reply has the latest text if the
            // stream breaks off.
            shown = full_content;
            app.emit("chat-token",
                Payload { { "conversationId", conversation_id }, { "fullContent", full_content }, { "token", token } });
        });
    if (!streamed) {
        keep_partial_reply(db, clock, conversation_id, request.model_id, shown);
        return fail(streamed.error());
    }
    auto reply = std::move(*streamed);
    // A blank reply is stored as this fixed text, which went out in no token event and reaches the
    // page through the returned conversation.
    if (trim_white_space(reply).empty())
        reply = "No response generated.";
    app.emit("chat-stream-done", Payload { { "conversationId", conversation_id } });

    TRY(insert_assistant_message(db, new_uuid_v4(), conversation_id, reply, request.model_id, rfc3339(clock())));
    record_answered_chat(db, clock, request.model_id);
    auto conversation = TRY(load_conversation(db, conversation_id));
    // Set on the loaded copy just before it is returned; empty when no pack was chosen.
    conversation.skill_pack_used = chosen;
    return conversation;
}

}
