/*
 * Runs a request through the shared client and sorts its result into status, body and error.
 */
#include "core/http_exchange.hpp"

namespace tavrel {

HttpExchange exchange(HttpRequest const& request)
{
    HttpExchange out;
    HttpStreamHandlers handlers;
    handlers.on_head = [&](long status, HttpResponse const&) {
        out.status = status;
        return out.success_status();
    };
    handlers.on_data = [&](std::string_view piece) {
        out.body.append(piece);
        return true;
    };
    auto result = HttpClient::shared().stream(request, handlers);
    // A status such as 404 makes on_head stop the stream, so that failure is expected and not
    // recorded.
    if (!result && out.success_status())
        out.error = result.error();
    else if (!result && !out.head_arrived())
        out.error = result.error();
    return out;
}

}
