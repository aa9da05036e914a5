#include "chat/chat_stream.hpp"

#include "chat/chat_stream_reader.hpp"
#include "core/http.hpp"

namespace tavrel {

Result<std::string> stream_chat_reply(RuntimeAddress const& address, std::string body, TokenHandler const& on_token)
{
    auto request = runtime_request(address, RUNTIME_CHAT_COMPLETIONS_PATH, std::move(body));

    std::optional<long> status;
    std::string reply;
    ChatStreamReader reader(DoneLine::HoldsRestOfPiece);
    auto on_text = [&](std::string const& text) {
        reply += text;
        on_token(text, reply);
    };
    HttpStreamHandlers handlers;
    handlers.on_head = [&](long code, HttpResponse const&) {
        status = code;
        return code >= 200 && code <= 299;
    };
    handlers.on_data = [&](std::string_view piece) {
        reader.feed(piece, on_text);
        return true;
    };

    auto result = HttpClient::shared().stream(request, handlers);
    if (!status)
        return fail(AppError::runtime("Runtime is not running. Please start the runtime first."));
    if (*status < 200 || *status > 299)
        return fail(AppError::runtime("Runtime returned status " + status_text(*status)));
    if (!result)
        return fail(AppError::network("Stream error: " + result.error().message));
    return reply;
}

}
