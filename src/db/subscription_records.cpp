/*
 * Writes plan rows to subscription_cache and per-day message counts to usage_daily, and reads both
 * back as limits, a cached plan or a month's total. The plan readers take the newest row whichever
 * user it was written for, so a later write under another user id takes precedence. The status
 * path runs from SubscriptionUsageMemo through read_subscription_usage to the two Connection
 * overloads, which share one connection. Several readers turn a failed statement into a default or
 * an empty value, so the fallbacks are part of what callers see.
 */
#include "db/subscription_records.hpp"

#include "db/query.hpp"

#include <limits>

namespace tavrel {

namespace {

// The rows of the "%Y-%m" month ?1: the day's text starts with it. A prefix compared as
// text, not a LIKE pattern: SQLite prepares a statement anew for every new value bound to
// the right of a LIKE, which a statement kept for reuse would then pay on every call.
#define MONTH_OF_DATE "substr(date, 1, length(?1)) = ?1"

// Used by load_plan_limits alone. The status path has its own fallback of 50 messages in
// read_subscription_usage, so changing one leaves the other as it is.
PlanLimits const NO_CACHED_PLAN_LIMITS { 2000, 10, 50.0 };

// The 32-bit maximum is widened to a signed 64-bit value for the comparison, so -1 fails the first
// test, 4294967295 passes and 4294967296 becomes a Database error instead of wrapping to 0.
Result<std::uint32_t> read_u32(Statement const& row, int column)
{
    auto value = TRY(row.integer(column));
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        return fail(AppError::database("Column " + std::to_string(column) + " holds " + std::to_string(value)
            + ", expected an unsigned 32-bit number"));
    return static_cast<std::uint32_t>(value);
}

Result<PlanLimits> map_plan_limits(Statement const& row)
{
    // Columns are read by position, in the order of the SELECT in load_plan_limits. Braced
    // initialisers run left to right, so the first unreadable column is the one reported.
    return PlanLimits { static_cast<std::uint32_t>(TRY(row.integer(0))),
        static_cast<std::uint32_t>(TRY(row.integer(1))), TRY(row.real(2)) };
}

Result<std::pair<std::string, std::uint32_t>> map_tier_limit(Statement const& row)
{
    return std::pair { TRY(row.text(0)), TRY(read_u32(row, 1)) };
}

Result<CachedSubscription> map_cached_subscription(Statement const& row)
{
    // Only renewal_date is read as optional; a NULL in one of the first four columns makes the
    // mapping fail.
    return CachedSubscription { TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.text(3)),
        TRY(row.optional_text(4)) };
}

}

Result<void> cache_subscription(DatabaseHandle& db, std::string const& plan_id, std::string const& plan_name,
    std::string const& tier, std::string const& status, std::optional<std::string> const& renewal_date)
{
    return with_db(db, [&](Connection& c) -> Result<void> {
        // When REPLACE meets an existing row, SQLite deletes it before inserting, so columns not
        // named here, such as max_messages_per_month, go back to their defaults instead of keeping
        // earlier values.
        TRY(c.execute("INSERT OR REPLACE INTO subscription_cache\n"
                      "                 (user_id, plan_id, plan_name, tier, status, renewal_date, synced_at)\n"
                      "                 VALUES ('local', ?1, ?2, ?3, ?4, ?5, datetime('now'))",
            plan_id, plan_name, tier, status, renewal_date));
        return {};
    });
}

Result<void> write_signin_plan(Connection& c, std::string const& user_id, std::string const& plan,
    std::string const& status)
{
    // ?2 is bound once and used three times: the plan "pro" fills all three plan columns.
    // renewal_date is not named, so replacing a row drops the date it held.
    TRY(c.execute("INSERT OR REPLACE INTO subscription_cache\n"
                  "                                 (user_id, plan_id, plan_name, tier, status, synced_at)\n"
                  "                                 VALUES (?1, ?2, ?2, ?2, ?3, datetime('now'))",
        user_id, plan, status));
    return {};
}

Result<void> cache_signin_plan(DatabaseHandle& db, std::string const& user_id, std::string const& plan,
    std::string const& status)
{
    return with_db(db, [&](Connection& c) { return write_signin_plan(c, user_id, plan, status); });
}

// The three readers prefer the row written last: rows replaced by INSERT OR REPLACE are
// stored anew, so the greatest rowid is the latest write.
Result<PlanLimits> load_plan_limits(DatabaseHandle& db)
{
    return with_db(db, [](Connection& c) -> Result<PlanLimits> {
        auto limits = query_first(c,
            "SELECT max_messages_per_month, max_models, max_storage_gb FROM subscription_cache "
            "ORDER BY rowid DESC LIMIT 1",
            map_plan_limits);
        // A failed query gives the same defaults as an empty table, so callers cannot tell the two
        // apart.
        if (!limits || !*limits)
            return NO_CACHED_PLAN_LIMITS;
        return **limits;
    });
}

Result<std::optional<std::pair<std::string, std::uint32_t>>> find_plan_tier_limit(Connection& c)
{
    // An error reported by first_row becomes an empty optional here, so the returned Result always
    // holds a value.
    return first_row(c.prepare_kept(
                         "SELECT tier, max_messages_per_month FROM subscription_cache ORDER BY rowid DESC LIMIT 1"),
        map_tier_limit)
        .value_or(std::nullopt);
}

Result<std::optional<std::pair<std::string, std::uint32_t>>> find_plan_tier_limit(DatabaseHandle& db)
{
    return db.read([](Connection& c) { return find_plan_tier_limit(c); });
}

Result<std::optional<CachedSubscription>> find_cached_subscription(DatabaseHandle& db)
{
    return with_db(db, [](Connection& c) {
        // Here a query error is passed on, unlike in the two plan readers above, so an empty
        // optional means that no row was found.
        return query_first(c,
            "SELECT plan_id, plan_name, tier, status, renewal_date FROM subscription_cache ORDER BY rowid DESC LIMIT 1",
            map_cached_subscription);
    });
}

Result<void> increment_daily_usage(DatabaseHandle& db, UtcClock const& clock)
{
    return with_db(db, [&](Connection& c) -> Result<void> {
        std::string day = utc_day(clock());
        // The conflict clause needs a unique key on (user_id, date). The day's first call inserts
        // 1; the second finds that row, and messages_sent on the right is its stored value, so it
        // becomes 2.
        TRY(c.execute("INSERT INTO usage_daily (user_id, date, messages_sent, updated_at)\n"
                      "             VALUES ('local', ?1, 1, datetime('now'))\n"
                      "             ON CONFLICT(user_id, date) DO UPDATE SET\n"
                      "               messages_sent = messages_sent + 1,\n"
                      "               updated_at = datetime('now')",
            day));
        return {};
    });
}

Result<std::uint32_t> sum_month_usage(DatabaseHandle& db, UtcClock const& clock)
{
    return with_db(db, [&](Connection& c) -> Result<std::uint32_t> {
        std::string month = utc_month(clock());
        // SUM over no rows is NULL, which an integer read would refuse; COALESCE makes a month
        // without messages count as 0.
        auto sum = query_one(c, "SELECT COALESCE(SUM(messages_sent), 0) FROM usage_daily WHERE " MONTH_OF_DATE,
            first_integer, month);
        return sum ? static_cast<std::uint32_t>(*sum) : 0u;
    });
}

Result<std::optional<std::uint32_t>> sum_local_month_usage(Connection& c, std::string const& month)
{
    auto sum = first_row(
        c.prepare_kept("SELECT COALESCE(SUM(messages_sent), 0) FROM usage_daily "
                       "WHERE user_id = 'local' AND " MONTH_OF_DATE),
        [](Statement const& row) { return read_u32(row, 0); }, month);
    // A failed statement and a sum beyond 32 bits both end here as "none", while a month without
    // rows is a real 0.
    if (!sum || !*sum)
        return std::nullopt;
    return **sum;
}

Result<std::optional<std::uint32_t>> sum_local_month_usage(DatabaseHandle& db, std::string const& month)
{
    return db.read([&](Connection& c) { return sum_local_month_usage(c, month); });
}

SubscriptionUsage read_subscription_usage(DatabaseHandle& db, std::string const& month)
{
    // The Connection overloads are called because this lambda already holds a connection; the
    // handle overloads would each ask for one again.
    auto [plan, used] = db.read([&](Connection& c) {
        auto tier_limit = find_plan_tier_limit(c);
        auto month_usage = sum_local_month_usage(c, month);
        return std::pair(tier_limit, month_usage && *month_usage ? **month_usage : 0u);
    });
    // The first test asks whether the read succeeded, the second whether it found a row. Plan and
    // count fall back separately: no plan and 12 messages give "free", 12 of 50, while "pro" with
    // a limit of 500 and an uncountable month gives "pro", 0 of 500.
    bool cached = plan && *plan;
    return { cached ? (*plan)->first : std::string("free"), used, cached ? (*plan)->second : 50u };
}

SubscriptionUsage SubscriptionUsageMemo::get(DatabaseHandle& db, std::string const& month)
{
    // read_subscription_usage returns a plain value with its fallbacks filled in, so the lambda
    // wraps it in a Result only to suit the copy. If it ever returned an error, the dereference
    // below would need a check.
    auto usage = m_copy.get(db, WatchedRows::Usage, month,
        [&]() -> Result<SubscriptionUsage> { return read_subscription_usage(db, month); });
    return std::move(*usage); // the reading never fails
}

}
