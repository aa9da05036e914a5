#pragma once

#include "core/cloud_client.hpp"
#include "errors/result.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace tavrel {

// The signed-in user's subscription as the interface receives it.
struct SubscriptionInfo {
    std::string plan_id;
    std::string plan_name;
    std::string status;
    std::optional<std::string> renewal_date;
    std::string tier;

    nlohmann::ordered_json to_json() const;
    bool operator==(SubscriptionInfo const&) const = default;
};

// Reported when neither a usable cloud answer nor a cached row exists.
SubscriptionInfo free_subscription();

// The `subscription` member of a cloud answer, read the way a subscription read needs it:
// nullopt unless planId, status and tier are strings.
std::optional<SubscriptionInfo> usable_subscription(nlohmann::json const& answer);
// The same read the way a plan change needs it: every gap takes its default on its own.
SubscriptionInfo subscription_with_defaults(nlohmann::json const& subscription);

namespace cloud {
// GET /v1/subscription with the bearer token; nullopt for any failure or an unusable answer.
std::optional<SubscriptionInfo> fetch_subscription(CloudClient const& client, std::string const& token);
// POST /v1/subscription/change {"planId": ...} with the bearer token.
Result<SubscriptionInfo> change_plan(CloudClient const& client, std::string const& token, std::string const& plan_id);
}

}
