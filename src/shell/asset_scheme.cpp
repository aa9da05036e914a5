/*
 * Answers the web view's requests for the application's own scheme from the embedded asset table.
 * handle_request checks the origin, resolve_asset turns the path into a file, and finish hands
 * that to WebKit as a response.
 */
#include "shell/asset_scheme.hpp"

#include "util/hex_digit.hpp"

#include <webkit2/webkit2.h>

namespace tavrel {

namespace {

ServedAsset not_found()
{
    return { 404, "Not Found", { {}, "text/plain; charset=utf-8" } };
}

void finish(WebKitURISchemeRequest* request, ServedAsset served)
{
    // The bytes move into a string on the heap that the GBytes wraps without copying. WebKit may
    // read them after this function returns, so the string is deleted by the callback, when the
    // last reference goes.
    auto* body = new std::string(std::move(served.file.bytes));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response
        = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(served.status), served.reason.c_str());
    webkit_uri_scheme_response_set_content_type(response, served.file.content_type.c_str());
    // The page sees the exact type too (fetch reads it from the headers); no CORS header:
    // only the application's own origin reads these files.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served.file.content_type.c_str());
    // This call takes over the headers, so they are not released here, unlike the three objects
    // below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void handle_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto const& assets = *static_cast<EmbeddedAssetMap const*>(data);
    char const* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri || !is_app_origin(uri)) {
        finish(request, not_found());
        return;
    }
    char const* path = webkit_uri_scheme_request_get_path(request);
    finish(request, resolve_asset(assets, path ? path : "/"));
}

}

std::optional<std::string> percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two digits must follow the percent sign: in "a%4" i is 1 and 1 + 2 reaches the size of
        // 3, so it is refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        int hi = hex_value(text[i + 1]);
        int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, a slash.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

ServedAsset resolve_asset(EmbeddedAssetMap const& assets, std::string_view request_path)
{
    // The query is cut off before decoding, so an encoded "%3F" stays part of the path.
    auto query = request_path.find_first_of("?#");
    if (query != std::string_view::npos)
        request_path = request_path.substr(0, query);
    auto decoded = percent_decode(request_path);
    if (decoded && *decoded != "/") {
        if (auto file = assets.find(*decoded))
            return { 200, "OK", std::move(*file) };
    }
    // A malformed escape ends up here too, so an unknown path gets the page with status 200; 404
    // is left for a table without "/index.html".
    if (auto page = assets.find("/index.html"))
        return { 200, "OK", std::move(*page) };
    return not_found();
}

bool is_app_origin(std::string_view uri)
{
    std::string_view origin = app_origin;
    return uri == origin || (uri.starts_with(origin) && uri.size() > origin.size() && uri[origin.size()] == '/');
}

void register_app_scheme(WebKitWebContext* context, EmbeddedAssetMap const& assets)
{
    // The C interface wants a plain pointer, and handle_request makes it const again. No destroy
    // function is given, as the table is not WebKit's to free.
    webkit_web_context_register_uri_scheme(context, app_scheme, handle_request, const_cast<EmbeddedAssetMap*>(&assets),
        nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);
}

}
