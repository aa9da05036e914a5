/*
 * Covers the sign_in command online and offline, and what it leaves in the database. Online, the
 * password is exchanged for tokens, then the session, an offline credential and, if reported
 * properly, the plan are stored. Offline, the command answers from that stored session after
 * checking the credential, so most offline cases first need a successful online sign-in. The
 * stub's health status switches between the two paths.
 */
#include "account_fixture.hpp"

using namespace tavrel;

namespace {

struct SignIn : test::AccountFixture {
    void reply_sign_in(
        std::string const& extra = R"(,"subscription":{"planId":"pro","status":"active"},"phoneVerified":false)")
    {
        cloud.reply("/v1/auth/sign-in", 200,
            R"({"user":{"id":"u1","email":"ANA@X.IO","displayName":null},"tokens":)"
                + test::tokens_json("acc-1", "ref-1", 3600) + extra + "}");
    }
    Reply sign_in(std::string const& email = "ana@x.io", std::string const& password = "pass-word-1")
    {
        return call("sign_in", { { "email", email }, { "password", password } });
    }
};

std::string const stored_session
    = R"({"userId":"u1","email":"ana@x.io","displayName":null,"phone":null,"token":"acc-1","refreshToken":"ref-1","expiresAt":"2026-12-16T07:00:00+00:00"})";

}

TEST_F(SignIn, OnlineStoresTheSessionWithTheTypedAddressAndCachesThePlan)
{
    reply_sign_in();
    auto reply = sign_in();
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << reply.value.dump() << reply.text;
    EXPECT_EQ(reply.value.dump(), R"({"session":)" + stored_session + R"(,"phoneVerified":false})");
    EXPECT_EQ(call("get_session").value.dump(), stored_session);
    // The server reports only a plan id and a status, so the id also fills the name and the tier.
    // In SQL a NULL in any of the four would turn the whole text into NULL and fail the
    // comparison.
    EXPECT_EQ(
        sql("SELECT plan_id || '/' || plan_name || '/' || tier || '/' || status FROM subscription_cache WHERE user_id = 'u1'"),
        "pro/pro/pro/active");
    std::string device = sql("SELECT value_json FROM app_settings WHERE key = 'device_id'");
    EXPECT_EQ(nlohmann::json::parse(cloud.last().body)["deviceId"], nlohmann::json::parse(device));
    std::string credential = sql("SELECT value_json FROM app_settings WHERE key = 'offline_credential'");
    // The database holds a verifier of the password, and the password itself must not appear in
    // it.
    EXPECT_EQ(credential.find("pass-word-1"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(credential)["email"], "ana@x.io");
}

TEST_F(SignIn, ReportedPlanIsCachedOnlyWithPlanAndStatusAsTexts)
{
    struct Case {
        std::string extra;
        bool cached;
        bool phone_verified;
    };
    // A malformed subscription is skipped without failing the sign-in: both planId and status must
    // be strings. An absent or null phoneVerified counts as false.
    for (auto const& c : std::vector<Case> {
             { R"(,"subscription":{"planId":"pro"})", false, false },
             { R"(,"subscription":"pro","phoneVerified":null)", false, false },
             { R"(,"subscription":{"planId":"pro","status":1},"phoneVerified":true)", false, true },
             { R"(,"subscription":null)", false, false },
             { R"(,"subscription":{"planId":"team","status":"trialing"})", true, false },
         }) {
        // Without this, a plan cached in an earlier round would hide a round that caches nothing.
        exec("DELETE FROM subscription_cache");
        reply_sign_in(c.extra);
        auto reply = sign_in();
        ASSERT_EQ(reply.kind, Reply::Kind::Ok) << c.extra;
        EXPECT_EQ(reply.value["phoneVerified"], c.phone_verified) << c.extra;
        EXPECT_EQ(sql("SELECT CAST(count(*) AS TEXT) FROM subscription_cache"), c.cached ? "1" : "0") << c.extra;
    }
}

TEST_F(SignIn, EmptyAddressOrPasswordIsRefusedBeforeAnythingElse)
{
    for (auto [email, password] : { std::pair { "", "pw" }, std::pair { "a@x.io", "" } }) {
        EXPECT_EQ(test::error_of(sign_in(email, password)),
            test::err("AUTH_ERROR", "Auth error: Email and password are required."));
    }
    EXPECT_EQ(cloud.probes(), 0);
    // No rows at all means that not even a device id was created.
    EXPECT_EQ(sql("SELECT CAST(count(*) AS TEXT) FROM app_settings"), "0");
}

TEST_F(SignIn, OfflineUsesTheStoredSessionAndCredential)
{
    reply_sign_in();
    ASSERT_EQ(sign_in().kind, Reply::Kind::Ok);
    cloud.set_health(503);
    // Taken after the online sign-in, so any later growth would be a request sent while offline.
    std::size_t requests = cloud.seen().size();

    auto again = sign_in();
    ASSERT_EQ(again.kind, Reply::Kind::Ok) << again.value.dump();
    // Offline there is no server to ask, and the reply says the phone is verified although the
    // online one said false.
    EXPECT_EQ(again.value.dump(), R"({"session":)" + stored_session + R"(,"phoneVerified":true})");

    std::string const first_time = "Auth error: No internet connection. Sign in requires internet for the first time.";
    EXPECT_EQ(test::error_of(sign_in("ana@x.io", "wrong-pass")).second, "Auth error: Invalid email or password");
    EXPECT_EQ(test::error_of(sign_in("Ana@x.io")).second, first_time);
    EXPECT_EQ(test::error_of(sign_in("bob@x.io")).second, first_time);
    EXPECT_EQ(cloud.seen().size(), requests);

    // Signing out removes the session, so the right password is no longer enough and the user has
    // to be online again.
    ASSERT_EQ(call("sign_out").kind, Reply::Kind::Ok);
    EXPECT_EQ(test::error_of(sign_in()).second, first_time);
}

TEST_F(SignIn, OfflineAfterSignUpAloneHasNoCredential)
{
    // Signing up stores a session but no offline credential, so the same address and password fail
    // offline until one online sign-in has succeeded. Status 500 from the health check means
    // offline just as 503 does.
    cloud.reply("/v1/auth/sign-up", 200,
        R"({"user":{"id":"u2","email":"n@x.io"},"tokens":)" + test::tokens_json("a", "r", 60) + "}");
    ASSERT_EQ(call("sign_up", { { "email", "n@x.io" }, { "password", "12345678" } }).kind, Reply::Kind::Ok);
    cloud.set_health(500);
    EXPECT_EQ(test::error_of(sign_in("n@x.io", "12345678")).second,
        "Auth error: No internet connection. Sign in requires internet for the first time.");
}

TEST_F(SignIn, FailedExchangeWritesOnlyTheDeviceId)
{
    cloud.reply("/v1/auth/sign-in", 401, R"({"message":"Wrong password"})");
    EXPECT_EQ(test::error_of(sign_in()), test::err("AUTH_ERROR", "Auth error: Wrong password"));
    // This reply decodes, but its lifetime ends beyond year 9999. The expiry is therefore worked
    // out before the session or the credential is written.
    cloud.reply("/v1/auth/sign-in", 200,
        R"({"user":{"id":"u1","email":"a"},"tokens":)" + test::tokens_json("a", "r", 18446744073709551615u) + "}");
    auto far = test::error_of(sign_in());
    EXPECT_TRUE(far.second.starts_with("Auth error: Invalid response: ")) << far.second;
    EXPECT_EQ(call("get_session").value.dump(), "null");
    // group_concat joins all keys of the table, so an offline credential left by either failure
    // would show up here.
    EXPECT_EQ(sql("SELECT group_concat(key) FROM app_settings"), "device_id");
}

TEST_F(SignIn, DeviceIdIsKeptAcrossSignOut)
{
    reply_sign_in();
    sign_in();
    std::string first = nlohmann::json::parse(cloud.last().body)["deviceId"];
    call("sign_out");
    sign_in();
    EXPECT_EQ(nlohmann::json::parse(cloud.last().body)["deviceId"], first);
    // The refresh has to send the same id as the sign-ins; a second id would make one installation
    // look like two devices.
    cloud.reply("/v1/auth/refresh", 200, R"({"tokens":)" + test::tokens_json("a2", "r2", 60) + "}");
    call("refresh_session", { { "refreshToken", "ref-1" } });
    EXPECT_EQ(nlohmann::json::parse(cloud.last().body)["deviceId"], first);
}

TEST_F(SignIn, ArgumentsAreCheckedByTheDispatcher)
{
    auto reply = call("sign_in", { { "email", "a@x.io" } });
    // A missing argument is rejected by the dispatcher with plain text in reply.text, before the
    // command runs. That differs from an empty password, which the command itself answers with an
    // auth error.
    EXPECT_EQ(reply.kind, Reply::Kind::Rejected);
    EXPECT_NE(reply.text.find("password"), std::string::npos) << reply.text;
    EXPECT_EQ(cloud.probes(), 0);
}

TEST_F(SignIn, ALostSessionKeySignsOutAndTheNextSignInWorks)
{
    reply_sign_in();
    ASSERT_EQ(sign_in().kind, Reply::Kind::Ok);
    // The stored tokens can't be read without this file. The next read has to treat that as being
    // signed out and delete the useless row, so the user can sign in again.
    std::filesystem::remove(home.path() / "session.key");
    EXPECT_TRUE(call("get_session").value.is_null()) << "signed out, not locked out";
    EXPECT_EQ(sql("SELECT user_id FROM user_session"), "<none>");
    auto subscription = call("get_subscription");
    ASSERT_EQ(subscription.kind, Reply::Kind::Ok) << subscription.value.dump();
    EXPECT_EQ(subscription.value["planId"], "pro") << "the cached plan, as without a session";
    // Reading the plan falls back to the cache, but changing it needs a session and is refused.
    EXPECT_EQ(call("change_plan", { { "planId", "max" } }).value["message"], "Auth error: Not signed in");

    reply_sign_in();
    ASSERT_EQ(sign_in().kind, Reply::Kind::Ok);
    EXPECT_EQ(call("get_session").value.dump(), stored_session);
    // rfind with position 0 tests for a prefix: the column holds a "v1:" form, not the token acc-1
    // as the server sent it.
    EXPECT_EQ(sql("SELECT token FROM user_session").rfind("v1:", 0), 0u);
}
