/*
 * Covers the refresh_session command and sign_out. A refresh runs in a fixed order: check the
 * token argument, make sure a device id exists, probe the cloud, exchange the token, store the new
 * tokens and read the session back. The tests stop it at successive points and look at what has
 * been written or sent by then. The replies come from a stub, and the expected times count from
 * the fixture's clock at 06:00:00.
 */
#include "account_fixture.hpp"

using namespace tavrel;

namespace {
struct Refresh : test::AccountFixture {
    // Writes the row directly, without a sign-up request, so the stub sees only what the test
    // itself causes. The phone column is left out and later reads as an empty string, not null.
    void store_signup_session()
    {
        exec("INSERT INTO user_session (id, user_id, email, display_name, token, refresh_token, expires_at) "
             "VALUES (1, 'u1', 'ana@x.io', NULL, 'old-acc', 'old-ref', '2026-12-16T06:30:00+00:00')");
    }
    // The default differs from the stored old-ref, so a test can tell which of the two tokens was
    // sent.
    Reply refresh(std::string token = "presented-ref")
    {
        return call("refresh_session", { { "refreshToken", token } });
    }
};
}

TEST_F(Refresh, EmptyTokenIsRefusedBeforeAnythingElse)
{
    EXPECT_EQ(test::error_of(refresh("")), test::err("AUTH_ERROR", "Auth error: Refresh token is required."));
    EXPECT_EQ(cloud.probes(), 0);
    // The device id is created on first need, so its absence shows that the command stopped before
    // that step.
    EXPECT_EQ(sql("SELECT value_json FROM app_settings WHERE key = 'device_id'"), "<none>");
}

TEST_F(Refresh, OfflineIsAnAuthErrorAfterTheDeviceIdIsMade)
{
    cloud.set_health(503);
    EXPECT_EQ(test::error_of(refresh()), test::err("AUTH_ERROR", "Auth error: Cannot refresh session while offline."));
    // The id is made before the probe and therefore remains after an offline failure.
    EXPECT_NE(sql("SELECT value_json FROM app_settings WHERE key = 'device_id'"), "<none>");
    EXPECT_TRUE(cloud.seen().empty());
}

TEST_F(Refresh, NewTokensReplaceTheStoredOnesAndTheUserStays)
{
    store_signup_session();
    // The reply holds tokens and no user, so the user fields in the result must come from the
    // stored row. The lifetime of 3600 seconds moves the expiry from the stored 06:30 to 07:00.
    cloud.reply("/v1/auth/refresh", 200, R"({"tokens":)" + test::tokens_json("new-acc", "new-ref", 3600) + "}");
    auto reply = refresh();
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << reply.value.dump();
    EXPECT_EQ(reply.value.dump(),
        R"({"userId":"u1","email":"ana@x.io","displayName":null,"phone":"","token":"new-acc","refreshToken":"new-ref","expiresAt":"2026-12-16T07:00:00+00:00"})");
    auto body = nlohmann::json::parse(cloud.last().body);
    // The token given as argument is sent, not the one in the database.
    EXPECT_EQ(body["refreshToken"], "presented-ref");
    // Position 1 is right after the opening brace, so deviceId has to be the first member of the
    // body.
    EXPECT_EQ(cloud.last().body.find("\"deviceId\""), 1u);
    EXPECT_EQ(call("get_session").value, reply.value);
}

TEST_F(Refresh, RefusalsAndBadRepliesLeaveTheSession)
{
    store_signup_session();
    auto before = call("get_session").value;
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    // A refused exchange has one fixed text and the server's own message is dropped. A negative
    // lifetime already fails while the reply is decoded.
    for (auto const& c : std::vector<Case> {
             { 401, R"({"message":"revoked by admin"})", "Auth error: Token expired or revoked" },
             { 500, "", "Auth error: Token expired or revoked" },
             { 200, R"({"tokens":{"access":"a","refresh":"r","expiresIn":-5}})",
                 "Auth error: Invalid response: error decoding response body" },
         }) {
        cloud.reply("/v1/auth/refresh", c.status, c.body);
        EXPECT_EQ(test::error_of(refresh()).second, c.expected) << c.status << " " << c.body;
    }
    // The largest 64-bit lifetime decodes but ends beyond year 9999. The expiry must be computed
    // before the tokens are stored, or the comparison below would find a changed session.
    cloud.reply("/v1/auth/refresh", 200, R"({"tokens":)" + test::tokens_json("a", "r", 18446744073709551615u) + "}");
    EXPECT_TRUE(test::error_of(refresh()).second.starts_with("Auth error: Invalid response: "));
    EXPECT_EQ(call("get_session").value, before);
}

TEST_F(Refresh, WithoutAStoredSessionTheReReadFails)
{
    cloud.reply("/v1/auth/refresh", 200, R"({"tokens":)" + test::tokens_json("a", "r", 60) + "}");
    EXPECT_EQ(test::error_of(refresh()), test::err("DATABASE_ERROR", "Database error: Query returned no rows"));
    // The exchange has already taken place when the missing row is noticed, so this error does not
    // mean that the presented token is unused.
    EXPECT_EQ(requests_to("/v1/auth/refresh"), 1u);
}

TEST_F(Refresh, NoReplyNamesTheFailure)
{
    // A state of its own keeps the short time-out away from the fixture's state.
    auto impatient = state_on(cloud.url());
    // The probe answers, the exchange does not: a refresh endpoint that holds its reply
    // until the time-out has given up on it.
    impatient->cloud_client.set_timeout(std::chrono::seconds(2));
    cloud.reply("/v1/auth/refresh", 200, "{}");
    cloud.hold("/v1/auth/refresh");
    auto reply = test::call_command(impatient, "refresh_session", { { "refreshToken", "r" } });
    cloud.release();
    EXPECT_EQ(test::error_of(reply),
        test::err("NETWORK_ERROR",
            "Network error: Token refresh failed: error sending request for url (" + cloud.url()
                + "/v1/auth/refresh)"));
}

TEST_F(Refresh, SignOutDeletesOnlyTheSession)
{
    store_signup_session();
    exec("INSERT INTO app_settings (key, value_json) VALUES ('device_id', '\"d-1\"')");
    exec(
        "INSERT INTO subscription_cache (user_id, plan_id, plan_name, tier, status) VALUES ('local', 'pro', 'Pro', 'pro', 'active')");
    // The second round signs out without a session, which succeeds just like the first.
    for (int i = 0; i < 2; ++i) {
        auto reply = call("sign_out");
        ASSERT_EQ(reply.kind, Reply::Kind::Ok);
        EXPECT_TRUE(reply.value.is_null());
    }
    EXPECT_EQ(call("get_session").value.dump(), "null");
    EXPECT_EQ(sql("SELECT value_json FROM app_settings WHERE key = 'device_id'"), "\"d-1\"");
    EXPECT_EQ(sql("SELECT plan_id FROM subscription_cache"), "pro");
    // Signing out is purely local and works without a connection.
    EXPECT_EQ(cloud.probes(), 0);
}
