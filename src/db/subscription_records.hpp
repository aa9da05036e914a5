#pragma once

#include "db/committed_copy.hpp"
#include "db/database.hpp"
#include "db/records/subscription.hpp"
#include "util/clock.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tavrel {

// Operations on subscription_cache and usage_daily; each is one with_db call (the two
// status reads one read call). Usage days and months are read from the clock while the lock
// is held.

// Caches the subscription under the user 'local'; an absent renewal date is stored as NULL.
Result<void> cache_subscription(DatabaseHandle&, std::string const& plan_id, std::string const& plan_name,
    std::string const& tier, std::string const& status, std::optional<std::string> const& renewal_date);

// Caches a signed-in user's plan: the plan fills plan_id, plan_name and tier.
Result<void> cache_signin_plan(DatabaseHandle&, std::string const& user_id, std::string const& plan,
    std::string const& status);
// The same statement on an open connection, for a write that joins others in one transaction.
Result<void> write_signin_plan(Connection&, std::string const& user_id, std::string const& plan,
    std::string const& status);

// The most recently cached row's limits; 2000 messages, 10 models, 50.0 GB without one.
Result<PlanLimits> load_plan_limits(DatabaseHandle&);

// The most recently cached row's tier and monthly message limit; none without one. Read
// on every status request: through the read-only connections (or on one the caller took
// from them), with its statement kept prepared; so is sum_local_month_usage.
Result<std::optional<std::pair<std::string, std::uint32_t>>> find_plan_tier_limit(DatabaseHandle&);
Result<std::optional<std::pair<std::string, std::uint32_t>>> find_plan_tier_limit(Connection&);

// The most recently cached row; none without one.
Result<std::optional<CachedSubscription>> find_cached_subscription(DatabaseHandle&);

// Adds one to today's count for 'local'.
Result<void> increment_daily_usage(DatabaseHandle&, UtcClock const&);

// This UTC month's messages over every user; 0 when the statement fails.
Result<std::uint32_t> sum_month_usage(DatabaseHandle&, UtcClock const&);

// The messages of 'local' in a "%Y-%m" month; none when the statement fails or the sum does
// not fit 32 bits.
Result<std::optional<std::uint32_t>> sum_local_month_usage(DatabaseHandle&, std::string const& month);
Result<std::optional<std::uint32_t>> sum_local_month_usage(Connection&, std::string const& month);

// What the status reports of the subscription: the cached plan's tier and monthly limit
// ("free" and 50 without one) and the messages of 'local' in a month (0 when they cannot be
// counted).
struct SubscriptionUsage {
    std::string tier;
    std::uint32_t messages_used = 0;
    std::uint32_t messages_limit = 0;
    bool operator==(SubscriptionUsage const&) const = default;
};

// Both reads on one read-only connection, taken once.
SubscriptionUsage read_subscription_usage(DatabaseHandle&, std::string const& month);

// The status's subscription readings, kept in memory: read from the database once, then
// given from memory until a write to the plan or the usage is committed or the month
// changes.
class SubscriptionUsageMemo {
public:
    SubscriptionUsage get(DatabaseHandle&, std::string const& month);

private:
    CommittedCopy<std::string, SubscriptionUsage> m_copy;
};

}
