/*
 * Reads and changes the user's plan over HTTP and turns the JSON replies into SubscriptionInfo.
 * Both requests are built with the same bearer header but treat failure differently: a fetch drops
 * the reason and yields nullopt, so that its caller can fall back, while a plan change reports
 * what went wrong. They also read the subscription object by different rules, one strict and one
 * filling gaps.
 */
#include "account/subscription.hpp"

#include "account/cloud_exchange.hpp"
#include "account/json_members.hpp"
#include "account/reply_document.hpp"
#include "json/reader.hpp"
#include "util/json_or_null.hpp"

namespace tavrel {

using cloud::Json;
using cloud::text_member;

nlohmann::ordered_json SubscriptionInfo::to_json() const
{
    return { { "planId", plan_id }, { "planName", plan_name }, { "status", status },
        { "renewalDate", or_null(renewal_date) }, { "tier", tier } };
}

SubscriptionInfo free_subscription()
{
    return { "free", "Free", "active", std::nullopt, "free" };
}

// With planId "pro" and status "active" but no tier, this gives nullopt, while
// subscription_with_defaults would accept the same object with tier "free".
std::optional<SubscriptionInfo> usable_subscription(Json const& answer)
{
    if (!answer.is_object())
        return std::nullopt;
    Json const* subscription = cloud::member(answer, "subscription");
    if (!subscription || !subscription->is_object())
        return std::nullopt;
    auto plan_id = text_member(*subscription, "planId");
    auto status = text_member(*subscription, "status");
    auto tier = text_member(*subscription, "tier");
    if (!plan_id || !status || !tier)
        return std::nullopt;
    // A missing name falls back to the plan's id, so "pro" is shown as "pro" and not as "Free".
    auto plan_name = text_member(*subscription, "planName").value_or(*plan_id);
    return SubscriptionInfo { *plan_id, plan_name, *status, text_member(*subscription, "currentPeriodEnd"), *tier };
}

// Defaults are applied per member, so an object holding only planId "pro" becomes plan "pro" with
// the name "Free", status "active" and tier "free".
SubscriptionInfo subscription_with_defaults(Json const& subscription)
{
    return { text_member(subscription, "planId").value_or("free"),
        text_member(subscription, "planName").value_or("Free"), text_member(subscription, "status").value_or("active"),
        text_member(subscription, "currentPeriodEnd"), text_member(subscription, "tier").value_or("free") };
}

namespace {
HttpRequest bearer_request(CloudClient const& client, std::string method, std::string_view path,
    std::string const& token)
{
    HttpRequest request = client.request(std::move(method), path);
    request.headers.emplace_back("Authorization", "Bearer " + token);
    return request;
}
}

std::optional<SubscriptionInfo> cloud::fetch_subscription(CloudClient const& client, std::string const& token)
{
    auto reply = client.client().send(bearer_request(client, "GET", "/v1/subscription", token));
    // The reply must be tested first, as a failed send has no status to read. Only 200 to 299
    // counts as success, so a 304 gives nullopt too.
    if (!reply || reply->status < 200 || reply->status > 299)
        return std::nullopt;
    auto answer = read_document(reply->body);
    if (!answer)
        return std::nullopt;
    return usable_subscription(*answer);
}

Result<SubscriptionInfo> cloud::change_plan(CloudClient const& client, std::string const& token,
    std::string const& plan_id)
{
    HttpRequest request = bearer_request(client, "POST", "/v1/subscription/change", token);
    request.headers.emplace_back("Content-Type", "application/json");
    // The -1 gives compact text, such as {"planId":"pro"}. With the replace handler, invalid UTF-8
    // in the plan id becomes U+FFFD; the default handler would throw.
    request.body
        = nlohmann::ordered_json { { "planId", plan_id } }.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto reply = client.client().send(request);
    if (!reply)
        return fail(AppError::network("Plan change failed: " + send_failure_text(reply.error(), request.url)));
    if (reply->status < 200 || reply->status > 299)
        return fail(AppError::subscription(message_member(reply->body).value_or("Plan change failed")));
    // Parsed directly and not through read_document, because the parse error's text goes into the
    // message.
    auto answer = json_text::parse_text(reply->body);
    if (!answer)
        return fail(AppError::subscription("Invalid response: " + answer.error().to_string()));
    Json const* subscription = answer->is_object() ? cloud::member(*answer, "subscription") : nullptr;
    if (!subscription)
        return fail(AppError::subscription("Invalid response from server"));
    return subscription_with_defaults(*subscription);
}

}
