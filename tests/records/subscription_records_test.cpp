/*
 * Covers the cached subscription plan, the daily message counts and the memo that combines both
 * for the status display. Plan rows are written by two functions and read as limits, tier or full
 * subscription; usage is added per UTC day and summed per month. A manual clock sets the day that
 * is counted. The last tests check that the memo answers from its copy until a relevant write
 * commits, including a write paused halfway on another thread.
 */
#include "db/subscription_records.hpp"
#include "records_fixture.hpp"
#include "support/manual_clock.hpp"

#include <atomic>
#include <thread>

using namespace tavrel;

namespace {

// The default hour is noon, well away from the day boundaries that some tests set on purpose.
SystemTime utc(int year, unsigned month, unsigned day, int hour = 12)
{
    using namespace std::chrono;
    return sys_days(year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)))
        + hours(hour);
}

struct SubscriptionRecords : test::DatabaseFixture {
    // Must stay declared before clock: members are initialised in declaration order, and clock is
    // made from this one.
    test::ManualClock time { utc(2026, 12, 16) };
    UtcClock const clock = time.clock();
};

}

TEST_F(SubscriptionRecords, EmptyCacheGivesTheFixedValues)
{
    // With no cached row the limits are these fixed values, which differ from the defaults of the
    // table's columns in the next test.
    EXPECT_EQ(*load_plan_limits(*db), (PlanLimits { 2000, 10, 50.0 }));
    EXPECT_EQ(*find_plan_tier_limit(*db), std::nullopt);
    EXPECT_EQ(*find_cached_subscription(*db), std::nullopt);
}

TEST_F(SubscriptionRecords, CachedRowGivesTheColumnDefaults)
{
    // The call passes no limits, so the 50 messages, 1 and 2.0 GB read below come from the column
    // defaults.
    ASSERT_TRUE(cache_subscription(*db, "pro", "Pro", "pro", "active", std::nullopt));
    EXPECT_EQ(*load_plan_limits(*db), (PlanLimits { 50, 1, 2.0 }));
    EXPECT_EQ(**find_plan_tier_limit(*db), std::pair(std::string("pro"), 50u));
    EXPECT_EQ(**find_cached_subscription(*db), (CachedSubscription { "pro", "Pro", "pro", "active", std::nullopt }));

    ASSERT_TRUE(cache_subscription(*db, "team", "Team", "team", "trial", "2027-01-01"));
    // The second write replaced the first row instead of adding one.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM subscription_cache"), "1");
    EXPECT_EQ((*find_cached_subscription(*db))->renewal_date, "2027-01-01");
}

TEST_F(SubscriptionRecords, ReadersPreferTheRowWrittenLast)
{
    ASSERT_TRUE(cache_subscription(*db, "free", "Free", "free", "active", std::nullopt));
    // The sign-in plan is stored under its own user id, and the plan id also serves as the name,
    // hence "pro" three times. Readers go by which row was written last, so writing "team"
    // afterwards wins again.
    ASSERT_TRUE(cache_signin_plan(*db, "user-7", "pro", "active"));
    EXPECT_EQ(**find_cached_subscription(*db), (CachedSubscription { "pro", "pro", "pro", "active", std::nullopt }));
    EXPECT_EQ((*find_plan_tier_limit(*db))->first, "pro");
    ASSERT_TRUE(cache_subscription(*db, "team", "Team", "team", "active", std::nullopt));
    EXPECT_EQ((*find_cached_subscription(*db))->plan_id, "team");
}

TEST_F(SubscriptionRecords, UnreadableLimitsFallBack)
{
    ASSERT_TRUE(cache_subscription(*db, "pro", "Pro", "pro", "active", std::nullopt));
    // 'lots' cannot be read as a number, and that one column makes the whole limits reading fall
    // back to the fixed values.
    sql("UPDATE subscription_cache SET max_messages_per_month = -1, max_storage_gb = 'lots'");
    EXPECT_EQ(*load_plan_limits(*db), (PlanLimits { 2000, 10, 50.0 }));
    EXPECT_EQ(*find_plan_tier_limit(*db), std::nullopt);
    sql("UPDATE subscription_cache SET max_storage_gb = 3");
    // With the storage readable again, the message limit of -1 is converted to 32-bit unsigned and
    // becomes 4294967295.
    EXPECT_EQ(*load_plan_limits(*db), (PlanLimits { 0xFFFFFFFFu, 1, 3.0 }));
    sql("DROP TABLE subscription_cache");
    EXPECT_EQ(*load_plan_limits(*db), (PlanLimits { 2000, 10, 50.0 }));
    // Without the table the limits still fall back, but reading the full subscription reports an
    // error.
    EXPECT_EQ(find_cached_subscription(*db).error().kind(), ErrorKind::Database);
}

TEST_F(SubscriptionRecords, UsageCountsByUtcDayAndSumsByMonth)
{
    // 23:00 on 30 November and 00:00 on 1 December are one hour apart but belong to different days
    // and months, so the counts must not run together.
    time.set(utc(2026, 11, 30, 23));
    ASSERT_TRUE(increment_daily_usage(*db, clock));
    time.set(utc(2026, 12, 1, 0));
    ASSERT_TRUE(increment_daily_usage(*db, clock));
    ASSERT_TRUE(increment_daily_usage(*db, clock));
    EXPECT_EQ(scalar("SELECT group_concat(date || '=' || messages_sent) FROM usage_daily WHERE user_id = 'local'"),
        "2026-11-30=1,2026-12-01=2");
    time.set(utc(2026, 12, 16));
    ASSERT_TRUE(increment_daily_usage(*db, clock));
    sql("INSERT INTO usage_daily (user_id, date, messages_sent) VALUES ('someone', '2026-12-02', 10)");
    // The month sum takes in other users: 2 on 1 December, 1 on the 16th and 10 for 'someone' make
    // 13. The local sum leaves out the 10 and gives 3.
    EXPECT_EQ(*sum_month_usage(*db, clock), 13u);
    EXPECT_EQ(**sum_local_month_usage(*db, "2026-12"), 3u);
    EXPECT_EQ(**sum_local_month_usage(*db, "2026-11"), 1u);
    EXPECT_EQ(**sum_local_month_usage(*db, "2025-01"), 0u);

    // 5000000000 is above the 32-bit maximum of 4294967295, so the local sum has no value instead
    // of a wrapped one.
    sql("UPDATE usage_daily SET messages_sent = 5000000000 WHERE date = '2026-12-16'");
    EXPECT_EQ(*sum_local_month_usage(*db, "2026-12"), std::nullopt);
    sql("DROP TABLE usage_daily");
    // A missing table reads as 0 in one sum and as no value in the other, while the increment
    // fails.
    EXPECT_EQ(*sum_month_usage(*db, clock), 0u);
    EXPECT_EQ(*sum_local_month_usage(*db, "2026-12"), std::nullopt);
    EXPECT_EQ(increment_daily_usage(*db, clock).error().kind(), ErrorKind::Database);
}

TEST_F(SubscriptionRecords, ConcurrentIncrementsLoseNoCount)
{
    std::vector<std::thread> threads;
    // Four threads with 25 increments each must give exactly 100; a read followed by a separate
    // write could lose some. The clock is not moved while they run, so the threads compete for the
    // same day's row.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 25; ++i)
                ASSERT_TRUE(increment_daily_usage(*db, clock));
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(*sum_month_usage(*db, clock), 100u);
}

// The status's readings come from memory until a committed write to the plan or the usage,
// which the next reading shows; other writes and other months are told apart.
TEST_F(SubscriptionRecords, UsageMemoShowsEachCommittedWriteAtOnce)
{
    SubscriptionUsageMemo memo;
    // With no plan and no usage stored, the reading is the free plan with 0 used out of 50.
    EXPECT_EQ(memo.get(*db, "2026-12"), (SubscriptionUsage { "free", 0, 50 }));
    ASSERT_TRUE(increment_daily_usage(*db, clock));
    EXPECT_EQ(memo.get(*db, "2026-12"), (SubscriptionUsage { "free", 1, 50 }));
    ASSERT_TRUE(cache_signin_plan(*db, "user-7", "pro", "active"));
    sql("UPDATE subscription_cache SET max_messages_per_month = 5000");
    EXPECT_EQ(memo.get(*db, "2026-12"), (SubscriptionUsage { "pro", 1, 5000 }));
    // The month is part of what the memo answers for: the December count of 1 must not show up for
    // November.
    EXPECT_EQ(memo.get(*db, "2026-11"), (SubscriptionUsage { "pro", 0, 5000 }));

    // A change no hook reports (the program never drops a table): the copy still answers.
    auto generation = db->generation(WatchedRows::Usage);
    sql("CREATE TABLE unrelated (x); INSERT INTO unrelated VALUES (1)");
    EXPECT_EQ(db->generation(WatchedRows::Usage), generation) << "a write elsewhere made the copy stale";
    sql("DROP TABLE usage_daily");
    EXPECT_EQ(memo.get(*db, "2026-11"), (SubscriptionUsage { "pro", 0, 5000 })) << "the copy was not used";
}

// A reading taken while a write is under way (not yet committed) sees the old rows; the
// write's commit makes that copy stale.
TEST_F(SubscriptionRecords, UsageMemoTakenDuringAWriteIsReadAgainAfterItsCommit)
{
    SubscriptionUsageMemo memo;
    // A two-way handshake: the writer sets paused once its statement has run, and the test sets
    // go_on to let it commit.
    std::atomic<bool> paused { false }, go_on { false };
    db->with([&](Connection& c) {
        // The hook runs after the INSERT but inside the transaction, which holds the writer at the
        // point where the row is written and not yet committed.
        c.set_after_statement_for_testing([&] {
            paused = true;
            while (!go_on)
                std::this_thread::yield();
        });
        return 0;
    });
    std::thread writer([&] {
        EXPECT_TRUE(db->with([&](Connection& c) {
            return c.transaction([&]() -> Result<void> {
                TRY(c.execute(
                    "INSERT INTO usage_daily (user_id, date, messages_sent) VALUES ('local', '2026-12-01', 4)"));
                return {};
            });
        }));
    });
    while (!paused)
        std::this_thread::yield();
    // This must return while the writer is still paused, since go_on is set only afterwards; a
    // reading that waited for the writer would hang the test.
    EXPECT_EQ(memo.get(*db, "2026-12").messages_used, 0u);
    go_on = true;
    writer.join();
    // The hook refers to the local flags, so it is removed before they go out of scope, and only
    // after the writer has finished.
    db->with([](Connection& c) {
        c.set_after_statement_for_testing({});
        return 0;
    });
    EXPECT_EQ(memo.get(*db, "2026-12").messages_used, 4u);
}
