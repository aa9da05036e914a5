/*
 * Sends one POST for an account exchange and sorts the outcome into a network error, a refusal or
 * a usable reply. The Exchange passed in supplies the path and the error texts.
 */
#include "account/cloud_exchange.hpp"

#include "account/json_members.hpp"
#include "account/reply_document.hpp"

namespace tavrel::cloud {

std::string send_failure_text(HttpError const& error, std::string const& url)
{
    if (error.kind == HttpErrorKind::TooLarge)
        return error.message;
    return "error sending request for url (" + url + ")";
}

AppError invalid_auth_reply()
{
    return AppError::auth("Invalid response: " + std::string(decode_failure_text));
}

std::optional<std::string> message_member(std::string_view body)
{
    auto document = read_document(body);
    if (!document)
        return std::nullopt;
    return text_member(*document, "message");
}

std::string refusal_text(RefusalRule rule, std::string_view body, std::string_view fixed_text)
{
    if (rule == RefusalRule::Message) {
        // The test is for presence, so an empty message from the service still replaces the fixed
        // text.
        if (auto message = message_member(body))
            return *message;
    }
    return std::string(fixed_text);
}

Result<HttpResponse> post(CloudClient const& client, Exchange const& exchange, nlohmann::ordered_json const& body)
{
    HttpRequest request = client.request("POST", exchange.path);
    request.headers = { { "Content-Type", "application/json" }, { "Accept", "*/*" } };
    // Typed text may hold invalid UTF-8, on which dump throws by default; the replace handler
    // writes U+FFFD instead. The -1 keeps the JSON on one line.
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto reply = client.client().send(request);
    if (!reply)
        return fail(
            AppError::network(std::string(exchange.failure_prefix) + send_failure_text(reply.error(), request.url)));
    // Redirect statuses such as 302 count as refusals too.
    if (reply->status < 200 || reply->status > 299)
        return fail(AppError::auth(refusal_text(exchange.rule, reply->body, exchange.fixed_text)));
    return std::move(*reply);
}

}
