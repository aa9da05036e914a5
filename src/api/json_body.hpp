#pragma once

#include "api/api_route.hpp"
#include "json/reader.hpp"

#include <string_view>

namespace tavrel {

inline constexpr size_t API_BODY_LIMIT = 2 * 1024 * 1024;

// The refusals of a body, worded as clients of the API know them.
Rejection unsupported_media_type();
Rejection body_too_long();
Rejection body_unreadable(std::string_view cause);
// 400 for text that is not JSON (or nests too deep), 422 for JSON of the wrong shape.
Rejection body_decoding_failed(json_text::Error const&);

// True for application/json and application/*+json, in any case, with parameters.
bool is_json_content_type(std::string_view header_value);

// A handler for a route with a JSON body: the body is decoded as Body first, and a body
// that does not decode is refused without calling the handler.
template<typename Body>
RouteHandler with_json_body(RouteOutcome (*handler)(RouteContext&, Body))
{
    return [handler](RouteContext& context) -> RouteOutcome {
        json_text::TextOptions options;
        options.allow_trailing_bytes = true;
        auto body = json_text::read_text_as<Body>(context.body, options);
        if (!body)
            return body_decoding_failed(body.error());
        return handler(context, std::move(*body));
    };
}

}
