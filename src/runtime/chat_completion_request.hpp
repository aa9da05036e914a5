#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tavrel {

// The body posted to llama-server's /v1/chat/completions. Written with its members sorted
// by name; the optional sampling members only when set.
struct ChatCompletionRequest {
    int max_tokens = 0;
    nlohmann::json messages = nlohmann::json::array(); // {"content", "role"} objects
    std::string model;
    bool stream = false;
    std::optional<double> repeat_penalty;
    std::optional<double> temperature;
    std::optional<double> top_p;

    // The body as a JSON object (members in name order); callers may add their own.
    nlohmann::json to_json() const;
};

// One message object: {"content": …, "role": …}.
nlohmann::json chat_message(std::string_view role, std::string_view content);

// Whether the message is an object whose "role" is this text.
bool has_role(nlohmann::json const& message, std::string_view role);

// JSON text as sent to peers: compact, UTF-8, invalid sequences replaced.
std::string json_body_text(nlohmann::json const&);

}
