/*
 * Answers subscription questions by combining the cloud service with a local cache. Cloud results
 * are written to the cache, and a read falls back to it when the cloud gives nothing usable. A
 * plan change has no such fallback and needs both a stored token and a connection. Usage figures
 * come from the database alone.
 */
#include "account/subscription_operations.hpp"

#include "core/cloud_client.hpp"
#include "db/database.hpp"
#include "db/model_records.hpp"
#include "db/session_records.hpp"
#include "db/subscription_records.hpp"
#include "util/logged_failure.hpp"

#include <nlohmann/json.hpp>

namespace tavrel {

namespace {
// A failing cache write never fails the command.
void cache(DatabaseHandle& db, SubscriptionInfo const& info)
{
    // Here tier comes before status, the reverse of their order in SubscriptionInfo.
    log_if_failed(cache_subscription(db, info.plan_id, info.plan_name, info.tier, info.status, info.renewal_date),
        "Keeping the subscription in the local cache");
}
}

Result<SubscriptionInfo> current_subscription(CloudClient& cloud, DatabaseHandle& db)
{
    auto token = TRY(find_session_token(db));
    if (token && cloud.is_online()) {
        if (auto info = cloud::fetch_subscription(cloud, *token)) {
            cache(db, *info);
            return std::move(*info);
        }
    }
    // Reached without a token, while offline, or after a fetch that returned nullopt.
    auto cached = TRY(find_cached_subscription(db));
    if (!cached)
        return free_subscription();
    return SubscriptionInfo { cached->plan_id, cached->plan_name, cached->status, cached->renewal_date, cached->tier };
}

Result<SubscriptionInfo> change_plan(CloudClient& cloud, DatabaseHandle& db, std::string const& plan_id)
{
    auto token = TRY(find_session_token(db));
    if (!token)
        return fail(AppError::auth("Not signed in"));
    if (!cloud.is_online())
        return fail(AppError::network("Internet connection required to change plan."));
    auto info = TRY(cloud::change_plan(cloud, *token, plan_id));
    // The cloud has already accepted the change at this point, so a failed cache write is logged
    // and the new plan is still returned.
    cache(db, info);
    return info;
}

// The three reads run in turn, and the first that fails ends the call with its error, so partial
// figures are not returned.
Result<nlohmann::ordered_json> usage_metrics(DatabaseHandle& db, UtcClock const& clock)
{
    auto messages = TRY(sum_month_usage(db, clock));
    auto models = TRY(count_installed_models(db));
    auto limits = TRY(load_plan_limits(db));
    return nlohmann::ordered_json { { "messagesThisMonth", messages }, { "messageLimit", limits.message_limit },
        { "modelsInstalled", models }, { "modelLimit", limits.model_limit }, { "storageUsedGB", 0.0 },
        { "storageLimitGB", limits.storage_limit_gb } };
}

}
