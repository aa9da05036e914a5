#include "account/subscription_operations.hpp"

#include "db/model_records.hpp"
#include "db/session_records.hpp"
#include "db/subscription_records.hpp"
#include "state/app_state.hpp"

namespace tavrel {

namespace {
// A failing cache write never fails the command.
void cache(DatabaseHandle& db, SubscriptionInfo const& info)
{
    (void)cache_subscription(db, info.plan_id, info.plan_name, info.tier, info.status, info.renewal_date);
}
}

Result<SubscriptionInfo> current_subscription(AppState& state)
{
    auto token = TRY(find_session_token(*state.db));
    if (token && state.cloud_client.is_online()) {
        if (auto info = cloud::fetch_subscription(state.cloud_client, *token)) {
            cache(*state.db, *info);
            return std::move(*info);
        }
    }
    auto cached = TRY(find_cached_subscription(*state.db));
    if (!cached)
        return free_subscription();
    return SubscriptionInfo { cached->plan_id, cached->plan_name, cached->status, cached->renewal_date, cached->tier };
}

Result<SubscriptionInfo> change_plan(AppState& state, std::string const& plan_id)
{
    auto token = TRY(find_session_token(*state.db));
    if (!token)
        return fail(AppError::auth("Not signed in"));
    if (!state.cloud_client.is_online())
        return fail(AppError::network("Internet connection required to change plan."));
    auto info = TRY(cloud::change_plan(state.cloud_client, *token, plan_id));
    cache(*state.db, info);
    return info;
}

Result<nlohmann::ordered_json> usage_metrics(AppState& state)
{
    auto messages = TRY(sum_month_usage(*state.db));
    auto models = TRY(count_installed_models(*state.db));
    auto limits = TRY(load_plan_limits(*state.db));
    return nlohmann::ordered_json { { "messagesThisMonth", messages }, { "messageLimit", limits.message_limit },
        { "modelsInstalled", models }, { "modelLimit", limits.model_limit }, { "storageUsedGB", 0.0 },
        { "storageLimitGB", limits.storage_limit_gb } };
}

}
