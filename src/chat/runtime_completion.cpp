/*
 * Posts chat completions to the runtime and sorts what went wrong into the stages of
 * CompletionFailure. The streamed and the whole-body call both go through post_completion and
 * differ in the piece callback they give it: one feeds a ChatStreamReader, the other appends to a
 * string. The caller brings the request body, which streamed_chat_body builds for a streamed chat.
 */
#include "chat/runtime_completion.hpp"

#include "runtime/chat_completion_request.hpp"

#include <optional>

namespace tavrel {

namespace {

// A loopback answer that takes longer than this is not worth waiting for.
constexpr std::chrono::milliseconds NEXT_CONNECTION_TIMEOUT { 500 };

bool success_status(long status)
{
    return status >= 200 && status <= 299;
}

// Posts the completion; each piece of a 2xx body goes to on_piece (false ends the transfer),
// a failure's body is kept for its report.
CompletionOutcome<void> post_completion(RuntimeAddress const& address, std::string body,
    CompletionOptions const& options, std::function<bool(std::string_view)> const& on_piece)
{
    auto request = runtime_request(address, RUNTIME_CHAT_COMPLETIONS_PATH, std::move(body), options.timeout);
    request.stall_timeout = options.silence;
    request.cancel = options.cancel;
    // Stays empty until a head arrives, which is how a missing answer is told from a bad one after
    // the call.
    std::optional<long> status;
    std::string error_body;
    HttpStreamHandlers handlers;
    handlers.on_head = [&](long code, HttpResponse const&) {
        status = code;
        return true;
    };
    // The status read here was set by on_head, so the head has to be handed over before the first
    // piece.
    handlers.on_data = [&](std::string_view piece) {
        if (success_status(*status))
            return on_piece(piece);
        error_body.append(piece);
        return true;
    };
    auto result = HttpClient::shared().stream(request, handlers);

    CompletionFailure failure;
    // The checks go from the earliest stage to the latest; here stage keeps its default, NoAnswer.
    // A transfer that ended without an error and without a head is reported as "no answer".
    if (!status) {
        failure.error = result ? HttpError { HttpErrorKind::Other, "no answer" } : result.error();
        return tl::unexpected(std::move(failure));
    }
    if (!success_status(*status)) {
        failure.stage = CompletionFailure::Stage::Status;
        failure.status = *status;
        if (result)
            failure.body = std::move(error_body);
        return tl::unexpected(std::move(failure));
    }
    if (!result) {
        failure.stage = CompletionFailure::Stage::Broken;
        failure.error = result.error();
        return tl::unexpected(std::move(failure));
    }
    return {};
}

}

std::string streamed_chat_body(nlohmann::json messages, std::string model)
{
    ChatCompletionRequest request;
    request.max_tokens = CHAT_REPLY_MAX_TOKENS;
    request.messages = std::move(messages);
    request.model = std::move(model);
    request.stream = true;
    return json_body_text(request.to_json());
}

CompletionOutcome<void> stream_completion(RuntimeAddress const& address, std::string body, DoneLine done_line,
    ChatStreamReader::TextHandler const& on_text, CompletionOptions const& options)
{
    ChatStreamReader reader(done_line);
    auto outcome = post_completion(address, std::move(body), options,
        [&](std::string_view piece) { return reader.feed(piece, on_text); });
    // When the reader stopped at a line that was too long, the transfer's own error gives way to
    // one that names the cause; the stage set by post_completion stays.
    if (!outcome && reader.overflowed())
        outcome.error().error = HttpError { HttpErrorKind::TooLarge, over_long_line_text() };
    return outcome;
}

void open_next_runtime_connection(RuntimeAddress const& address, CancelFlag& cancel)
{
    auto request = runtime_request(address, RUNTIME_HEALTH_PATH, std::nullopt, NEXT_CONNECTION_TIMEOUT);
    request.max_body_bytes = 4096;
    request.cancel = &cancel;
    (void)HttpClient::shared().send(request); // only its connection is wanted
}

CompletionOutcome<std::string> fetch_completion(RuntimeAddress const& address, std::string body,
    CompletionOptions const& options)
{
    std::string reply;
    auto outcome = post_completion(address, std::move(body), options, [&](std::string_view piece) {
        reply.append(piece);
        return true;
    });
    // The pieces gathered so far are dropped, and the caller gets the failure alone.
    if (!outcome)
        return tl::unexpected(std::move(outcome.error()));
    return reply;
}

}
