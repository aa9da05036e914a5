/*
 * Builds the JSON for a chat request: chat_message makes the entries for messages, to_json
 * assembles the body and json_body_text serialises it.
 */
#include "runtime/chat_completion_request.hpp"

namespace tavrel {

nlohmann::json ChatCompletionRequest::to_json() const
{
    nlohmann::json body = nlohmann::json::object();
    body["max_tokens"] = max_tokens;
    body["messages"] = messages;
    body["model"] = model;
    body["stream"] = stream;
    if (repeat_penalty)
        body["repeat_penalty"] = *repeat_penalty;
    if (temperature)
        body["temperature"] = *temperature;
    if (top_p)
        body["top_p"] = *top_p;
    return body;
}

nlohmann::json chat_message(std::string_view role, std::string_view content)
{
    // Pairs that each start with a string make this an object, not an array.
    return { { "content", content }, { "role", role } };
}

bool has_role(nlohmann::json const& message, std::string_view role)
{
    if (!message.is_object())
        return false;
    auto it = message.find("role");
    // The type test must come first: get_ref throws on a non-string.
    return it != message.end() && it->is_string() && it->get_ref<std::string const&>() == role;
}

std::string json_body_text(nlohmann::json const& value)
{
    // The default handler would throw on invalid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}
