/*
 * Decides from a request's head alone what becomes of it, and shapes the replies that are not
 * streams. plan_request runs its checks in order and returns at the first that settles the
 * request, either with a finished answer or, at the end, with the route to run and how to treat
 * its body. The parser is set up in two steps around it: prepare_for_head before the head is read,
 * prepare_for_body once the plan asks for a body.
 */
#include "api/request_plan.hpp"

#include "api/api_routes.hpp"
#include "api/json_body.hpp"
#include "api/request_guard.hpp"
#include "api/route_lookup.hpp"

#include <boost/beast/core/string.hpp>

#include <limits>

namespace tavrel {

namespace http = boost::beast::http;

namespace {

constexpr char const* VARY = "origin, access-control-request-method, access-control-request-headers";

// The first header of that name, as a view into `head`, which must outlive it.
std::optional<std::string_view> field(RequestHead const& head, http::field name)
{
    auto it = head.find(name);
    if (it == head.end())
        return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
}

RequestPlan answered(HttpReply reply)
{
    RequestPlan plan;
    plan.answer = std::move(reply);
    return plan;
}

}

void prepare_for_head(RequestParser& parser, size_t header_limit)
{
    parser.header_limit(uint32_t(header_limit));
    // Not boost::none: this release of the parser takes any length to exceed an empty
    // limit.
    parser.body_limit(std::numeric_limits<uint64_t>::max());
}

void prepare_for_body(RequestParser& parser)
{
    // This limit is what stops a chunked body: it announces no length, so the check in
    // plan_request lets it pass.
    parser.body_limit(API_BODY_LIMIT);
    parser.eager(true);
}

BodyFraming framing_of(RequestParser const& parser)
{
    BodyFraming framing { parser.chunked(), std::nullopt };
    if (auto length = parser.content_length())
        framing.content_length = *length;
    return framing;
}

RequestPlan plan_request(RequestHead const& head, BodyFraming framing, uint16_t server_port)
{
    // A body of another transfer coding has no length we could find its end by.
    if (head.count(http::field::transfer_encoding) && !framing.chunked)
        return answered(empty_reply(400));
    // One Host and at most one Origin: a second of either could tell the check one thing
    // and a later reader another.
    if (head.count(http::field::host) > 1 || head.count(http::field::origin) > 1)
        return answered(empty_reply(400));

    if (!host_allowed(field(head, http::field::host), server_port, head.version() == 10))
        return answered(empty_reply(403));
    std::optional<std::string> allow_origin;
    if (auto origin = field(head, http::field::origin)) {
        if (!origin_allowed(*origin))
            return answered(empty_reply(403));
        allow_origin = std::string(*origin);
    }
    // From here on the origin is accepted, so refusals carry it too; without it a browser would
    // hide the status from the page. The lambda reads `allow_origin` by reference, so it must not
    // be called after the move at the end.
    auto finish = [&](HttpReply reply) {
        auto plan = answered(std::move(reply));
        plan.allow_origin = allow_origin;
        return plan;
    };

    bool expects_continue = false;
    // An Expect header from an HTTP/1.0 client is ignored, not refused.
    if (auto expect = field(head, http::field::expect); expect && head.version() == 11) {
        if (!boost::beast::iequals(boost::beast::string_view(expect->data(), expect->size()), "100-continue"))
            return finish(empty_reply(417));
        expects_continue = true;
    }

    std::string_view target(head.target().data(), head.target().size());
    auto path = target.substr(0, target.find('?'));
    std::string_view method(head.method_string().data(), head.method_string().size());
    auto match = find_api_route(build_api_router(), path, method);
    // This comes before the test for a missing route because no route serves OPTIONS: a preflight
    // would otherwise end as 405. An unknown path gets 200 too, only without `allow`.
    if (method == "OPTIONS") {
        auto reply = empty_reply(200);
        reply.headers.emplace_back("access-control-allow-methods", "*");
        reply.headers.emplace_back("access-control-allow-headers", "*");
        if (match.path_known)
            reply.headers.emplace_back("allow", match.allow);
        return finish(std::move(reply));
    }
    if (!match.route) {
        auto reply = empty_reply(match.path_known ? 405 : 404);
        if (match.path_known)
            reply.headers.emplace_back("allow", match.allow);
        return finish(std::move(reply));
    }
    if (match.route->takes_body) {
        auto content_type = field(head, http::field::content_type);
        if (!content_type || !is_json_content_type(*content_type))
            return finish(reply_of(unsupported_media_type()));
        // Exactly 2097152 bytes still pass, 2097153 are refused. A chunked body counts as 0 here.
        if (framing.content_length.value_or(0) > API_BODY_LIMIT)
            return finish(reply_of(body_too_long()));
    }

    RequestPlan plan;
    plan.route = match.route;
    plan.read_body = match.route->takes_body;
    // With `Content-Length: 0` nothing is announced, so no "100 Continue" is sent even if the
    // client asked for it.
    plan.send_continue = plan.read_body && expects_continue && framing.announced();
    plan.head = method == "HEAD";
    plan.allow_origin = std::move(allow_origin);
    return plan;
}

// Takes the text out of the outcome. An event stream must be dealt with before this call: std::get
// throws for anything that is neither a JsonReply nor a Rejection.
HttpReply reply_of(RouteOutcome&& outcome)
{
    if (auto* json = std::get_if<JsonReply>(&outcome))
        return { 200, { { "Content-Type", "application/json" } }, std::move(json->text) };
    auto& rejection = std::get<Rejection>(outcome);
    return { rejection.status, { { "Content-Type", "text/plain; charset=utf-8" } }, std::move(rejection.text) };
}

HttpReply empty_reply(int status)
{
    return { status, {}, {} };
}

void add_common_headers(HttpReply& reply, std::optional<std::string> const& allow_origin)
{
    if (allow_origin)
        reply.headers.emplace_back("access-control-allow-origin", *allow_origin);
    // Added even when no origin is echoed, since the reply depends on the Origin header and a
    // cache has to know that.
    reply.headers.emplace_back("vary", VARY);
}

}
