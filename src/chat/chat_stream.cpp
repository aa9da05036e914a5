/*
 * Runs one streamed completion for a chat, building up the reply text while passing each piece to
 * the caller, and turns a failed exchange into an error with a message.
 */
#include "chat/chat_stream.hpp"

#include "chat/runtime_completion.hpp"

namespace tavrel {

namespace {

// A missing answer and a bad status become runtime errors; a stream that broke off becomes a
// network error carrying the transport's message.
AppError window_chat_error(CompletionFailure const& failure)
{
    switch (failure.stage) {
    case CompletionFailure::Stage::NoAnswer:
        return AppError::runtime("Runtime is not running. Please start the runtime first.");
    case CompletionFailure::Stage::Status:
        return AppError::runtime("Runtime returned status " + status_text(failure.status));
    case CompletionFailure::Stage::Broken: return AppError::network("Stream error: " + failure.error.message);
    }
    return AppError::network("Stream error: " + failure.error.message);
}

}

Result<std::string> stream_chat_reply(ChatRuntime const& runtime, std::string body, TokenHandler const& on_token)
{
    std::string reply;
    auto outcome = stream_completion(
        runtime.address, std::move(body), DoneLine::HoldsRestOfPiece,
        [&](std::string const& text) {
            // Appended before the call, so that the full text given to on_token already includes
            // this piece: after "Hel" and "lo" it gets "lo" and "Hello".
            reply += text;
            on_token(text, reply);
        },
        CompletionOptions { .silence = runtime.reply_silence });
    // On failure the partial reply is dropped here, although on_token has already received its
    // pieces.
    if (!outcome)
        return fail(window_chat_error(outcome.error()));
    return reply;
}

}
