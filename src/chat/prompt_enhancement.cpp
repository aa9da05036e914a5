#include "chat/prompt_enhancement.hpp"

#include "chat/outside_json.hpp"
#include "core/http_exchange.hpp"
#include "runtime/runtime_request.hpp"
#include "util/unicode_text.hpp"

namespace tavrel {

namespace {

// choices[0].message.content when it is a text, else the empty text.
std::string answer_content(nlohmann::json const& reply)
{
    if (!reply.is_object())
        return {};
    auto choices = reply.find("choices");
    if (choices == reply.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object())
        return {};
    auto const& first = (*choices)[0];
    auto message = first.find("message");
    if (message == first.end() || !message->is_object())
        return {};
    auto content = message->find("content");
    if (content == message->end() || !content->is_string())
        return {};
    return content->get<std::string>();
}

AppError no_reply(HttpError const& error)
{
    switch (error.kind) {
    case HttpErrorKind::Timeout: return AppError::network("Enhancement request timed out after 30 seconds");
    case HttpErrorKind::Other: return AppError::network("Failed to build HTTP client: " + error.message);
    case HttpErrorKind::InvalidUrl:
    case HttpErrorKind::Connect:
    case HttpErrorKind::Protocol:
    case HttpErrorKind::Aborted:
    case HttpErrorKind::TooLarge: return AppError::runtime_not_running();
    }
    return AppError::runtime_not_running();
}

}

Result<std::string> enhance_prompt(RuntimeAddress const& address, std::string_view prompt, std::string_view model_id,
    std::chrono::milliseconds timeout)
{
    auto trimmed = trim_white_space(prompt);
    if (trimmed.empty())
        return fail(AppError::generic("Prompt cannot be empty"));
    if (character_count(trimmed) < 3)
        return fail(AppError::generic("Prompt is too short to enhance. Please enter at least 3 characters."));

    auto reply = exchange(
        runtime_request(address, RUNTIME_CHAT_COMPLETIONS_PATH, enhance_request_body(trimmed, model_id), timeout));
    if (!reply.head_arrived())
        return fail(no_reply(reply.error.value_or(HttpError {})));
    if (!reply.success_status())
        return fail(AppError::runtime("Runtime returned status " + status_text(*reply.status)));
    if (reply.error)
        return fail(AppError::network("Failed to parse response: " + reply.error->message));
    auto parsed = read_peer_json(reply.body);
    if (!parsed)
        return fail(AppError::network("Failed to parse response: " + parsed.error()));

    auto cleaned = clean_enhanced_prompt(answer_content(*parsed));
    if (cleaned.empty())
        return fail(AppError::generic("No content in enhancement response"));
    return cleaned;
}

}
