/*
 * Runs the commands get_subscription, change_plan, get_plans and get_usage_metrics against a
 * stubbed cloud and the fixture's database. Each test first arranges some of a saved session, rows
 * in subscription_cache and the stub's replies or health status, then compares the command's JSON
 * or error text exactly. What a command stored is read back from the cache row of the user
 * 'local', whichever user is signed in. Tests that expect no traffic also check that the stub saw
 * no request.
 */
#include "account_fixture.hpp"
#include "db/session_records.hpp"

using namespace tavrel;

namespace {

struct SubscriptionCommands : test::AccountFixture {
    // The session belongs to "u1", while the commands cache their answers under 'local'. A failed
    // assertion leaves only this helper, so the calling test goes on without a session.
    void sign_in_as(std::string const& token)
    {
        ASSERT_TRUE(
            save_session(*db, "u1", "ana@x.io", std::nullopt, std::nullopt, token, "ref", "2026-12-16T07:00:00+00:00"));
    }
    // Both arguments are pasted into the SQL text, so they must not contain a quote. The name
    // becomes the plan plus " name", as in "pro name", which tells a cached row from a server
    // answer that falls back to the bare "pro".
    void cache(std::string const& user, std::string const& plan)
    {
        exec("INSERT OR REPLACE INTO subscription_cache (user_id, plan_id, plan_name, tier, status) VALUES ('" + user
            + "', '" + plan + "', '" + plan + " name', '" + plan + "', 'active')");
    }
    std::string cached_local()
    {
        // Joining NULL with || makes the whole SQL text NULL, so the renewal date needs COALESCE
        // to show up as the word NULL.
        return sql(
            "SELECT plan_id || '|' || plan_name || '|' || tier || '|' || status || '|' || COALESCE(renewal_date, 'NULL') "
            "FROM subscription_cache WHERE user_id = 'local'");
    }
};

// The tests compare dumped text, so the order of the keys counts as well as their values.
std::string const free_default
    = R"({"planId":"free","planName":"Free","status":"active","renewalDate":null,"tier":"free"})";

}

TEST_F(SubscriptionCommands, WithoutASessionNothingIsSent)
{
    EXPECT_EQ(call("get_subscription").value.dump(), free_default);
    cache("local", "pro");
    EXPECT_EQ(call("get_subscription").value.dump(),
        R"({"planId":"pro","planName":"pro name","status":"active","renewalDate":null,"tier":"pro"})");
    // With this status a signed-in user gets NETWORK_ERROR. The AUTH_ERROR below therefore shows
    // that the session is checked before the connection, and the probe count of 0 confirms it.
    cloud.set_health(503);
    EXPECT_EQ(test::error_of(call("change_plan", { { "planId", "pro" } })),
        test::err("AUTH_ERROR", "Auth error: Not signed in"));
    EXPECT_EQ(cloud.probes(), 0);
    EXPECT_TRUE(cloud.seen().empty());
}

TEST_F(SubscriptionCommands, OfflineWithASessionReportsTheCacheOrTheDefault)
{
    sign_in_as("tok");
    cloud.set_health(503);
    EXPECT_EQ(call("get_subscription").value.dump(), free_default);
    EXPECT_EQ(test::error_of(call("change_plan", { { "planId", "pro" } })),
        test::err("NETWORK_ERROR", "Network error: Internet connection required to change plan."));
    EXPECT_TRUE(cloud.seen().empty());
}

TEST_F(SubscriptionCommands, UsableAnswerIsReportedAndCached)
{
    sign_in_as("tok-7");
    // The answer leaves out planName, so the plan's id takes its place both in the reply and in
    // the cached row.
    cloud.reply("/v1/subscription", 200, R"({"subscription":{"planId":"pro","status":"active","tier":"pro"}})");
    EXPECT_EQ(call("get_subscription").value.dump(),
        R"({"planId":"pro","planName":"pro","status":"active","renewalDate":null,"tier":"pro"})");
    EXPECT_EQ(cloud.last().headers["Authorization"], "Bearer tok-7");
    EXPECT_EQ(cached_local(), "pro|pro|pro|active|NULL");
}

TEST_F(SubscriptionCommands, UnusableAnswersFallBackToTheCacheUntouched)
{
    sign_in_as("tok");
    cache("local", "individual");
    std::string before = cached_local();
    // The four answers fail in different ways: no tier, a planId that is a number, a refusing
    // status around a good body, and a body that is not JSON.
    for (auto [status, body] : std::vector<std::pair<int, std::string>> {
             { 200, R"({"subscription":{"planId":"pro","status":"active"}})" },
             { 200, R"({"subscription":{"planId":1,"status":"active","tier":"pro"}})" },
             { 401, R"({"subscription":{"planId":"pro","status":"active","tier":"pro"}})" },
             { 200, "<html>" },
         }) {
        cloud.reply("/v1/subscription", status, body);
        auto reply = call("get_subscription");
        EXPECT_EQ(reply.value["planId"], "individual") << body;
    }
    // None of the four answers may overwrite the row, not even the ones that name a plan.
    EXPECT_EQ(cached_local(), before);
}

TEST_F(SubscriptionCommands, OfflineReadReportsTheRowWrittenLast)
{
    // The row of "u1" goes in first, so a lookup that favoured the earlier row would report
    // "team".
    cache("u1", "team");
    cache("local", "pro");
    cloud.set_health(503);
    EXPECT_EQ(call("get_subscription").value["planId"], "pro");
}

TEST_F(SubscriptionCommands, ChangePlanCachesTheAnswer)
{
    sign_in_as("tok");
    // An empty subscription object is accepted and each missing field takes the free plan's value.
    // The answer decides what is cached, not the "enterprise" that was asked for.
    cloud.reply("/v1/subscription/change", 200, R"({"subscription":{}})");
    auto reply = call("change_plan", { { "planId", "enterprise" } });
    ASSERT_EQ(reply.kind, Reply::Kind::Ok);
    EXPECT_EQ(reply.value.dump(), free_default);
    EXPECT_EQ(cached_local(), "free|Free|free|active|NULL");
    EXPECT_EQ(cloud.last().body, R"({"planId":"enterprise"})");

    // currentPeriodEnd in the answer is what ends up as renewal_date in the cache.
    cloud.reply("/v1/subscription/change", 200,
        R"({"subscription":{"planId":"pro","planName":"Pro","tier":"pro","status":"active","currentPeriodEnd":"2027-01-16"}})");
    call("change_plan", { { "planId", "pro" } });
    EXPECT_EQ(cached_local(), "pro|Pro|pro|active|2027-01-16");

    cloud.reply("/v1/subscription/change", 200, "{}");
    EXPECT_EQ(test::error_of(call("change_plan", { { "planId", "team" } })),
        test::err("SUBSCRIPTION_ERROR", "Subscription error: Invalid response from server"));
    // An empty message is still a message: the error text stops after its prefix and no fallback
    // wording steps in.
    cloud.reply("/v1/subscription/change", 402, R"({"message":""})");
    EXPECT_EQ(test::error_of(call("change_plan", { { "planId", "team" } })).second, "Subscription error: ");
    // Both refused changes leave the row from the last successful one in place.
    EXPECT_EQ(cached_local(), "pro|Pro|pro|active|2027-01-16");
}

TEST_F(SubscriptionCommands, PlansCommandAnswersTheBuiltInListOffline)
{
    cloud.set_health(503);
    auto reply = call("get_plans");
    ASSERT_EQ(reply.kind, Reply::Kind::Ok);
    // The size is asserted first because index 4 below needs five entries.
    ASSERT_EQ(reply.value.size(), 5u);
    EXPECT_EQ(reply.value[4]["id"], "enterprise");
    EXPECT_EQ(reply.value[4]["price"], 9999);
}

TEST_F(SubscriptionCommands, UsageMetrics)
{
    EXPECT_EQ(call("get_usage_metrics").value.dump(),
        R"({"messagesThisMonth":0,"messageLimit":2000,"modelsInstalled":0,"modelLimit":10,"storageUsedGB":0.0,"storageLimitGB":50.0})");
    // Only the first two rows fall in December 2026, so the sum is 3 + 4 = 7, with the user not
    // looked at. The same month of 2025 and of 2027 stays out, so the year has to match too.
    exec("INSERT INTO usage_daily (user_id, date, messages_sent) VALUES "
         "('local', '2026-12-01', 3), ('other', '2026-12-16', 4), ('local', '2026-11-30', 100), "
         "('local', '2027-12-16', 100), ('local', '2025-12-16', 100)");
    cache("local", "pro");
    EXPECT_EQ(call("get_usage_metrics").value.dump(),
        R"({"messagesThisMonth":7,"messageLimit":50,"modelsInstalled":0,"modelLimit":1,"storageUsedGB":0.0,"storageLimitGB":2.0})");
    // Moving the clock one month on leaves no row in the current month, and the count starts again
    // from 0.
    set_clock(1798761600); // 2027-01-01T00:00:00Z
    EXPECT_EQ(call("get_usage_metrics").value["messagesThisMonth"], 0);
}
