#pragma once

#include "account/subscription.hpp"
#include "util/clock.hpp"

#include <nlohmann/json_fwd.hpp>

namespace tavrel {

class CloudClient;
class DatabaseHandle;

// Online with a stored session: the cloud's subscription, cached as the 'local' row.
// Otherwise, and when the cloud answer is of no use, the cached row or the Free default.
// Fails only when the database cannot be read.
Result<SubscriptionInfo> current_subscription(CloudClient& cloud, DatabaseHandle& db);

// Asks the cloud service to move the signed-in user to the plan, caches and returns the result.
Result<SubscriptionInfo> change_plan(CloudClient& cloud, DatabaseHandle& db, std::string const& plan_id);

// The clock's UTC month's usage next to the cached plan's limits, from the local database
// only: messagesThisMonth, messageLimit, modelsInstalled, modelLimit, storageUsedGB, storageLimitGB.
Result<nlohmann::ordered_json> usage_metrics(DatabaseHandle& db, UtcClock const& clock);

}
