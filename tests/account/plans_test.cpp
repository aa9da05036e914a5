/*
 * Checks where the plan list comes from and how strictly a fetched one is read. current_plans asks
 * the cloud and falls back to the built-in plans on any failure tried here, while
 * cloud::fetch_plans reports the failure itself. The stub serves hand-written bodies, and the
 * tests mostly compare plan ids, since the ids served by the stub differ from the built-in ones
 * and so show which source was used.
 */
#include "account/plans.hpp"
#include "cloud_stub.hpp"

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

// Builds one plan object that lacks only price and features, which extra supplies by default. A
// test that passes its own extra replaces both, so it must name them again unless their absence is
// the point.
std::string entry(std::string const& id, std::string const& extra = R"("price":999,"features":["A"])")
{
    return R"({"id":")" + id + R"(","name":"N )" + id + R"(","tier":"t","modelAccess":"m",)" + extra + "}";
}

std::vector<std::string> ids(std::vector<PlanInfo> const& plans)
{
    std::vector<std::string> out;
    for (auto const& p : plans)
        out.push_back(p.id);
    return out;
}

std::vector<std::string> const builtin_ids { "free", "individual", "developer", "pro", "enterprise" };

}

TEST(Plans, BuiltInPlansInOrder)
{
    auto plans = builtin_plans();
    ASSERT_EQ(ids(plans), builtin_ids);
    std::vector<std::uint32_t> prices;
    for (auto const& p : plans) {
        prices.push_back(p.price);
        // In the built-in plans the tier repeats the id and extension access equals model access;
        // a new plan that breaks either pattern fails here.
        EXPECT_EQ(p.tier, p.id);
        EXPECT_EQ(p.extension_access, p.model_access);
    }
    EXPECT_EQ(prices, (std::vector<std::uint32_t> { 0, 999, 1999, 3999, 9999 }));
    EXPECT_EQ(plans[4].features.size(), 7u);
    EXPECT_EQ(plans[0].to_json().dump(),
        R"({"id":"free","name":"Free","tier":"free","price":0,"features":["1 model installed","50 messages/month","2 GB storage","Basic extensions"],"modelAccess":"basic","extensionAccess":"basic"})");
}

TEST(Plans, CloudListOrBuiltInFallback)
{
    struct Case {
        std::string name;
        int status;
        std::string body;
        std::vector<std::string> expected;
    };
    // One bad entry discards the whole list: a good "a" beside a "b" without price gives the
    // built-in plans, not just "a". Price must be written as a plain integer of at most
    // 4294967295, so 12.0 and 1e3 are refused although they are whole numbers. An entry may also
    // be an array of exactly ten values; nine or eleven fail. A repeated known member is an error,
    // a repeated unknown one is ignored. An empty list counts as a failure too.
    std::vector<Case> cases {
        { "two good entries", 200, "[" + entry("a") + "," + entry("b") + "]", { "a", "b" } },
        { "empty list", 200, "[]", builtin_ids },
        { "second entry lacks price", 200, "[" + entry("a") + "," + entry("b", R"("features":[])") + "]", builtin_ids },
        { "fractional price", 200, "[" + entry("a", R"("price":12.5,"features":[])") + "]", builtin_ids },
        { "whole price with fraction", 200, "[" + entry("a", R"("price":12.0,"features":[])") + "]", builtin_ids },
        { "price with exponent", 200, "[" + entry("a", R"("price":1e3,"features":[])") + "]", builtin_ids },
        { "negative price", 200, "[" + entry("a", R"("price":-1,"features":[])") + "]", builtin_ids },
        { "price above 32 bits", 200, "[" + entry("a", R"("price":4294967296,"features":[])") + "]", builtin_ids },
        { "largest price", 200, "[" + entry("a", R"("price":4294967295,"features":[])") + "]", { "a" } },
        { "price as text", 200, "[" + entry("a", R"("price":"999","features":[])") + "]", builtin_ids },
        { "no features", 200, "[" + entry("a", R"("price":1)") + "]", builtin_ids },
        { "negative maxModels", 200, "[" + entry("a", R"("price":1,"features":[],"maxModels":-1)") + "]", builtin_ids },
        { "limits", 200,
            "[" + entry("a", R"("price":1,"features":[],"maxModels":3,"maxMessages":null,"maxStorageGb":1.5)") + "]",
            { "a" } },
        { "maxStorageGb as text", 200, "[" + entry("a", R"("price":1,"features":[],"maxStorageGb":"2")") + "]",
            builtin_ids },
        { "null id", 200, R"([{"id":null,"name":"n","tier":"t","price":1,"features":[],"modelAccess":"m"}])",
            builtin_ids },
        { "positional entry", 200, R"([["p","P","t",5,["x"],"m",null,null,null,null]])", { "p" } },
        { "short positional entry", 200, R"([["p","P","t",5,["x"],"m",null,null,null]])", builtin_ids },
        { "long positional entry", 200, R"([["p","P","t",5,["x"],"m",null,null,null,null,null]])", builtin_ids },
        { "id twice", 200, R"([{"id":"a","id":"b","name":"n","tier":"t","price":1,"features":[],"modelAccess":"m"}])",
            builtin_ids },
        { "unknown member twice", 200, "[" + entry("a", R"("price":1,"features":[],"note":1,"note":2)") + "]",
            { "a" } },
        { "entry that is a string", 200, R"(["p"])", builtin_ids },
        { "list in a member", 200, R"({"plans":[)" + entry("a") + "]}", builtin_ids },
        { "text after the list", 200, "[" + entry("a") + "] x", builtin_ids },
        { "white space around", 200, "\n [" + entry("a") + "] \n", { "a" } },
        { "refused", 500, "[" + entry("a") + "]", builtin_ids },
        { "not JSON", 200, "<html>", builtin_ids },
    };
    test::CloudStub stub;
    // One client serves all cases, so a failed fetch must not stop it from asking again in the
    // next case.
    CloudClient client(stub.url());
    for (auto const& c : cases) {
        stub.reply("/v1/plans", c.status, c.body);
        EXPECT_EQ(ids(current_plans(client)), c.expected) << c.name;
    }
}

TEST(Plans, OfflineSendsNoPlanRequest)
{
    test::CloudStub stub;
    stub.set_health(503);
    // A usable list is prepared on purpose: if the request were sent despite the failed health
    // check, the result would be "a" and not the built-in plans.
    stub.reply("/v1/plans", 200, "[" + entry("a") + "]");
    EXPECT_EQ(ids(current_plans(CloudClient(stub.url()))), builtin_ids);
    // The health check itself is not among the requests in seen(), so an empty list means that no
    // plan request went out.
    EXPECT_TRUE(stub.seen().empty());
    // An empty base URL counts as offline as well.
    EXPECT_EQ(ids(current_plans(CloudClient(std::string()))), builtin_ids);
}

TEST(Plans, EntriesMapToWhatTheInterfaceShows)
{
    test::CloudStub stub;
    CloudClient client(stub.url());
    // Features must be present but may have any type: only strings inside an array are kept, so
    // ["A",3,null,"B",{"c":1}] becomes A and B, while null, a text or an object gives an empty
    // list. Extension access takes the value of modelAccess when it is missing or null, but an
    // empty string is a value and stays empty.
    stub.reply("/v1/plans", 200,
        "[" + entry("a", R"("price":7,"features":["A",3,null,"B",{"c":1}],"description":"ignored")") + ","
            + entry("b", R"("price":0,"features":null,"extensionAccess":null)") + ","
            + entry("c", R"("price":0,"features":"one","extensionAccess":"")") + ","
            + entry("d", R"("price":0,"features":{"x":"y"},"extensionAccess":"ext")") + "]");
    auto plans = current_plans(client);
    ASSERT_EQ(plans.size(), 4u);
    // The unknown description member does not reach the interface.
    EXPECT_EQ(plans[0].to_json().dump(),
        R"({"id":"a","name":"N a","tier":"t","price":7,"features":["A","B"],"modelAccess":"m","extensionAccess":"m"})");
    EXPECT_TRUE(plans[1].features.empty());
    EXPECT_EQ(plans[1].extension_access, "m");
    EXPECT_TRUE(plans[2].features.empty());
    EXPECT_EQ(plans[2].extension_access, "");
    EXPECT_TRUE(plans[3].features.empty());
    EXPECT_EQ(plans[3].extension_access, "ext");
}

TEST(Plans, FetchErrors)
{
    test::CloudStub stub;
    CloudClient client(stub.url());
    stub.reply("/v1/plans", 404, "");
    EXPECT_EQ(cloud::fetch_plans(client).error(), AppError::subscription("Failed to fetch plans"));
    stub.reply("/v1/plans", 200, "{}");
    EXPECT_EQ(cloud::fetch_plans(client).error().text().rfind("Invalid plans: ", 0), 0u);
    // The body is max_reply_bytes spaces plus two brackets, two bytes over the limit. It would
    // parse as an empty list, so the error can come only from the size check.
    stub.reply("/v1/plans", 200, "[" + std::string(CloudClient::max_reply_bytes, ' ') + "]");
    EXPECT_EQ(cloud::fetch_plans(client).error(),
        AppError::network("Plans fetch failed: the reply is larger than 4194304 bytes"));
    auto seen = stub.last();
    EXPECT_EQ(seen.method, "GET");
    // The plan list is public to the client: it is requested without a token, even though other
    // account calls carry one.
    EXPECT_FALSE(seen.headers.contains("Authorization"));
    EXPECT_TRUE(seen.body.empty());
}
