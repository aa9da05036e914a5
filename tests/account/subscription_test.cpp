/*
 * Checks how the cloud's subscription answers are turned into a SubscriptionInfo. Reading for
 * display is strict and gives nothing when plan, status or tier is unusable, whereas a plan change
 * is lenient and fills gaps from the free plan. Tables of answers and expected results cover both
 * readings. The fetch and the change go over HTTP to a local stub, whose last request is then
 * checked for method, headers and body.
 */
#include "account/subscription.hpp"
#include "cloud_stub.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tavrel;

TEST(Subscription, ReadForDisplayNeedsPlanStatusAndTier)
{
    struct Case {
        std::string answer;
        std::optional<SubscriptionInfo> expected;
    };
    // Plan, status and tier must be present and be strings, though empty strings pass. The other
    // two are optional, and a wrong type counts as absent: a planName of 7 gives way to the planId
    // "pro", and a numeric currentPeriodEnd becomes nullopt.
    std::vector<Case> cases {
        { R"({"subscription":{"planId":"pro","planName":"Pro","tier":"pro","status":"active","currentPeriodEnd":"2027-01-01"}})",
            SubscriptionInfo { "pro", "Pro", "active", "2027-01-01", "pro" } },
        { R"({"subscription":{"planId":"pro","status":"active","tier":"pro"}})",
            SubscriptionInfo { "pro", "pro", "active", std::nullopt, "pro" } },
        { R"({"subscription":{"planId":"pro","status":"active","tier":"pro","planName":7,"currentPeriodEnd":1700000000}})",
            SubscriptionInfo { "pro", "pro", "active", std::nullopt, "pro" } },
        { R"({"subscription":{"planId":"","status":"","tier":""}})",
            SubscriptionInfo { "", "", "", std::nullopt, "" } },
        { R"({"subscription":{"planId":"pro","status":"active"}})", std::nullopt },
        { R"({"subscription":{"planId":5,"status":"active","tier":"pro"}})", std::nullopt },
        { R"({"subscription":{"planId":"pro","status":null,"tier":"pro"}})", std::nullopt },
        { R"({"subscription":"pro"})", std::nullopt },
        { R"({"plan":{}})", std::nullopt },
        { R"([1])", std::nullopt },
    };
    // The parse happens here and throws on malformed text, so each answer in the table has to be
    // valid JSON. Wrong shapes such as [1] are for usable_subscription to turn down.
    for (auto const& c : cases)
        EXPECT_EQ(usable_subscription(nlohmann::json::parse(c.answer)), c.expected) << c.answer;
}

TEST(Subscription, JsonKeysInOrder)
{
    // A missing renewal date is written as null and its key is kept.
    EXPECT_EQ(free_subscription().to_json().dump(),
        R"({"planId":"free","planName":"Free","status":"active","renewalDate":null,"tier":"free"})");
}

TEST(Subscription, FetchSendsTheBearerTokenAndDropsFailures)
{
    test::CloudStub stub;
    CloudClient client(stub.url());
    std::string const good = R"({"subscription":{"planId":"pro","status":"active","tier":"pro"}})";
    stub.reply("/v1/subscription", 200, good);
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    EXPECT_EQ(cloud::fetch_subscription(client, "tok-1"),
        (SubscriptionInfo { "pro", "pro", "active", std::nullopt, "pro" }));
    auto seen = stub.last();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.headers["Authorization"], "Bearer tok-1");
    // The body is the same good one as before, so only the status can make the result empty.
    stub.reply("/v1/subscription", 401, good);
    EXPECT_EQ(cloud::fetch_subscription(client, "tok-1"), std::nullopt);
    stub.reply("/v1/subscription", 200, "not json");
    EXPECT_EQ(cloud::fetch_subscription(client, "tok-1"), std::nullopt);
}

TEST(Subscription, ChangePlanOutcomes)
{
    struct Case {
        int status;
        std::string body;
        // Holds either the plan or the error, so one comparison serves successes and failures
        // alike.
        Result<SubscriptionInfo> expected;
    };
    // With status 200, any "subscription" key is enough, even one holding a string, and each
    // unusable field falls back by itself: planId "pro" with tier 3 gives plan "pro" named "Free"
    // in tier "free". Without the key, or without JSON, the change fails. With the other statuses
    // a string message is passed on, empty or not, and anything else becomes "Plan change failed".
    std::vector<Case> cases {
        { 200,
            R"({"subscription":{"planId":"developer","planName":"Developer","tier":"developer","status":"trialing","currentPeriodEnd":"2027-02-01T00:00:00Z"}})",
            SubscriptionInfo { "developer", "Developer", "trialing", "2027-02-01T00:00:00Z", "developer" } },
        { 200, R"({"subscription":{}})", SubscriptionInfo { "free", "Free", "active", std::nullopt, "free" } },
        { 200, R"({"subscription":"pro"})", SubscriptionInfo { "free", "Free", "active", std::nullopt, "free" } },
        { 200, R"({"subscription":{"planId":"pro","tier":3,"currentPeriodEnd":5}})",
            SubscriptionInfo { "pro", "Free", "active", std::nullopt, "free" } },
        { 200, R"({})", fail(AppError::subscription("Invalid response from server")) },
        { 200, R"([])", fail(AppError::subscription("Invalid response from server")) },
        { 200, "", fail(AppError::subscription("Invalid response: EOF while parsing a value at line 1 column 0")) },
        { 402, R"({"message":"Card declined"})", fail(AppError::subscription("Card declined")) },
        { 402, R"({"message":""})", fail(AppError::subscription("")) },
        { 402, "<html>Payment required</html>", fail(AppError::subscription("Plan change failed")) },
        { 500, R"({"message":1})", fail(AppError::subscription("Plan change failed")) },
    };
    test::CloudStub stub;
    CloudClient client(stub.url());
    for (auto const& c : cases) {
        stub.reply("/v1/subscription/change", c.status, c.body);
        EXPECT_EQ(cloud::change_plan(client, "tok", "pro"), c.expected) << c.status << " " << c.body;
    }
    // This is the request of the table's last case. Every case sends the same token and plan, so
    // it can speak for the others.
    auto seen = stub.last();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, R"({"planId":"pro"})");
    EXPECT_EQ(seen.headers["Authorization"], "Bearer tok");
    EXPECT_EQ(seen.headers["Content-Type"], "application/json");
}

TEST(Subscription, ChangePlanWithoutReply)
{
    std::string base;
    {
        // The stub is destroyed at the end of this block, so its address outlives it and the
        // request below finds nobody to answer.
        test::CloudStub gone;
        base = gone.url();
    }
    // The empty plan id is not turned down beforehand: the error comes from sending the request,
    // and it quotes the full address.
    EXPECT_EQ(cloud::change_plan(CloudClient(base), "tok", "").error(),
        AppError::network("Plan change failed: error sending request for url (" + base + "/v1/subscription/change)"));
}
