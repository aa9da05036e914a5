#pragma once

#include "api/api_route.hpp"

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrel {

using RequestHead = boost::beast::http::request_header<>;
using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// A whole reply, written with its length. The transport adds the framing headers.
struct HttpReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// What the parser learnt about the request's body from its head.
struct BodyFraming {
    bool chunked = false;
    std::optional<uint64_t> content_length;

    bool announced() const { return chunked || content_length.value_or(0) > 0; }
};

// What the server does with a request once its head has been read.
struct RequestPlan {
    // Answered here, before any body was read: no handler runs and the connection ends.
    // The transport adds the common headers to it as to every reply.
    std::optional<HttpReply> answer;
    ApiRoute const* route = nullptr;
    bool read_body = false;                  // the route takes a body: read it first, up to API_BODY_LIMIT
    bool send_continue = false;              // the client waits for "100 Continue" before sending it
    bool head = false;                       // HEAD: the GET reply without its body
    std::optional<std::string> allow_origin; // echoed in access-control-allow-origin
};

// Readies a new parser for a request's head of at most `header_limit` bytes; no body
// limit applies until the route is known.
void prepare_for_head(RequestParser&, size_t header_limit);
// The route takes a body: at most API_BODY_LIMIT bytes, parsed as they arrive.
void prepare_for_body(RequestParser&);
BodyFraming framing_of(RequestParser const&);

// The checks a request passes before its handler may run, in this order: framing the
// parser leaves to us (a transfer coding other than chunked, a second Host or Origin;
// the parser itself takes HTTP/1.0 and 1.1 only), who is asking (Host, Origin), Expect,
// the preflight, the route (on the raw target: nothing is decoded, the query is cut
// off), and for a route with a body its media type and announced length.
RequestPlan plan_request(RequestHead const&, BodyFraming, uint16_t server_port);

// A route's outcome other than an event stream as a reply.
HttpReply reply_of(RouteOutcome&&);
// An empty reply with this status.
HttpReply empty_reply(int status);
// Headers every reply carries: the allowed origin, if any, and vary.
void add_common_headers(HttpReply&, std::optional<std::string> const& allow_origin);

}
