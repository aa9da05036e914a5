/*
 * Rewrites a user's prompt with one non-streamed completion. enhance_prompt refuses prompts that
 * are too short before any request is made, fetches the whole reply, takes the answer's text out
 * of the JSON and has it cleaned. Each way of failing gets its own message, and an answer with
 * nothing left after cleaning is a failure too, so a successful result is never empty.
 */
#include "chat/prompt_enhancement.hpp"

#include "chat/outside_json.hpp"
#include "chat/runtime_completion.hpp"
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

// Used when no answer came at all. A timeout and the Other kind keep messages of their own; the
// remaining kinds are reported as a runtime that is not running.
AppError no_reply(HttpError const& error)
{
    switch (error.kind) {
    case HttpErrorKind::Timeout: return AppError::network("Enhancement request timed out after 30 seconds");
    case HttpErrorKind::Other: return AppError::network("Failed to build HTTP client: " + error.message);
    case HttpErrorKind::InvalidUrl:
    case HttpErrorKind::Connect:
    case HttpErrorKind::Protocol:
    case HttpErrorKind::Aborted:
    case HttpErrorKind::TooLarge:
    case HttpErrorKind::Cancelled: return AppError::runtime_not_running();
    }
    return AppError::runtime_not_running();
}

// Only a missing answer is sorted further by the kind of HTTP error; a reply that broke off shares
// its wording with a reply that is not valid JSON.
AppError enhancement_failure(CompletionFailure const& failure)
{
    switch (failure.stage) {
    case CompletionFailure::Stage::NoAnswer: return no_reply(failure.error);
    case CompletionFailure::Stage::Status:
        return AppError::runtime("Runtime returned status " + status_text(failure.status));
    case CompletionFailure::Stage::Broken:
        return AppError::network("Failed to parse response: " + failure.error.message);
    }
    return no_reply(failure.error);
}

}

Result<std::string> enhance_prompt(RuntimeAddress const& address, std::string_view prompt, std::string_view model_id,
    std::chrono::milliseconds timeout)
{
    auto trimmed = trim_white_space(prompt);
    if (trimmed.empty())
        return fail(AppError::generic("Prompt cannot be empty"));
    // Counted after trimming, so "  ab  " has 2 characters and is refused.
    if (character_count(trimmed) < 3)
        return fail(AppError::generic("Prompt is too short to enhance. Please enter at least 3 characters."));

    auto reply = fetch_completion(address, enhance_request_body(trimmed, model_id), CompletionOptions { timeout });
    if (!reply)
        return fail(enhancement_failure(reply.error()));
    auto parsed = read_peer_json(*reply);
    if (!parsed)
        return fail(AppError::network("Failed to parse response: " + parsed.error()));

    // A reply without usable content gives an empty text here, so the check below covers it
    // together with answers the cleaning empties, such as a lone "Sure" or reasoning that was cut
    // off.
    auto cleaned = clean_enhanced_prompt(answer_content(*parsed));
    if (cleaned.empty())
        return fail(AppError::generic("No content in enhancement response"));
    return cleaned;
}

}
