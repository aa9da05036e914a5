/*
 * Covers the sign_up command and the character count behind its password rule. The input is
 * checked first, then the cloud is probed, and only a complete reply leads to a stored session.
 * The fixture prepares a successful reply whose address, name and phone differ from what the tests
 * type, so anything copied from the server would stand out. Tests that need a failure replace that
 * reply or the health status.
 */
#include "account/account_operations.hpp"
#include "account_fixture.hpp"

using namespace tavrel;

namespace {

struct SignUp : test::AccountFixture {
    // Runs after the base fixture is built, so the stub exists and each test starts with a sign-up
    // that would succeed.
    SignUp() { reply_ok(3600); }
    void reply_ok(std::uint64_t expires_in)
    {
        cloud.reply("/v1/auth/sign-up", 200,
            R"({"user":{"id":"u9","email":"OTHER@x.io","displayName":"Server Name","phone":"+1"},"tokens":)"
                + test::tokens_json("acc-9", "ref-9", expires_in) + "}");
    }
    Reply sign_up(std::string email, std::string password, json display_name = json())
    {
        json args = { { "email", email }, { "password", password } };
        if (!display_name.is_discarded())
            args["displayName"] = display_name;
        return call("sign_up", args);
    }
};

}

TEST(CodePoints, CountsCharactersNotBytes)
{
    EXPECT_EQ(code_point_count(""), 0u);
    EXPECT_EQ(code_point_count("abc"), 3u);
    // Each of these characters takes two bytes in UTF-8, so a byte count would give 8. The emoji
    // in the next check takes four bytes and counts as one.
    EXPECT_EQ(code_point_count("\u00e9\u00e9\u00e9\u00e9"), 4u);
    EXPECT_EQ(code_point_count("\U0001F600x"), 2u);
}

TEST_F(SignUp, InputChecksComeFirst)
{
    struct Case {
        std::string email, password, expected;
    };
    std::string const required = "Auth error: Email and password are required.";
    std::string const short_password = "Auth error: Password must be at least 8 characters.";
    // The order matters in the first row: an empty address is reported even though the password is
    // too short as well.
    for (auto const& c : std::vector<Case> {
             { "", "short", required }, { "a@x.io", "", required }, { "a@x.io", "1234567", short_password },
             { "a@x.io", "\u00e9\u00e9\u00e9\u00e9", short_password }, // 8 bytes, 4 characters
         }) {
        EXPECT_EQ(test::error_of(sign_up(c.email, c.password)), test::err("AUTH_ERROR", c.expected)) << c.password;
    }
    EXPECT_EQ(cloud.probes(), 0);
    // Eight characters are enough whether they take 8 or 16 bytes. The address of three spaces is
    // not trimmed or checked for form; just an empty one is refused.
    for (std::string password : { "12345678", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9" })
        EXPECT_EQ(sign_up("   ", password).kind, Reply::Kind::Ok) << password;
    EXPECT_EQ(nlohmann::json::parse(cloud.last().body)["email"], "   ");
}

TEST_F(SignUp, StoresAndReturnsWhatTheUserTyped)
{
    // The empty display name is a value of its own: it is sent and stored as "", and not replaced
    // by the server's name.
    auto reply = sign_up("ana@x.io", "12345678", "");
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << reply.value.dump();
    EXPECT_EQ(reply.value.dump(),
        R"({"userId":"u9","email":"ana@x.io","displayName":"","phone":null,"token":"acc-9","refreshToken":"ref-9","expiresAt":"2026-12-16T07:00:00+00:00"})");
    // Comparing the whole body also shows that a sign-up sends no device id, unlike a sign-in or a
    // refresh.
    EXPECT_EQ(cloud.last().body, R"({"displayName":"","email":"ana@x.io","password":"12345678"})");
    // The phone is null in the direct reply but an empty string once the session is read back from
    // the database.
    EXPECT_EQ(call("get_session").value.dump(),
        R"({"userId":"u9","email":"ana@x.io","displayName":"","phone":"","token":"acc-9","refreshToken":"ref-9","expiresAt":"2026-12-16T07:00:00+00:00"})");
}

TEST_F(SignUp, WithoutDisplayNameNoneIsSentOrStored)
{
    // A lifetime of 0 makes the expiry equal to the fixture's clock and is accepted.
    reply_ok(0);
    for (json display_name : { json(), json(nullptr) }) {
        auto reply = sign_up("ana@x.io", "12345678", display_name);
        ASSERT_EQ(reply.kind, Reply::Kind::Ok);
        EXPECT_TRUE(reply.value["displayName"].is_null());
        EXPECT_EQ(reply.value["expiresAt"], "2026-12-16T06:00:00+00:00");
        EXPECT_EQ(cloud.last().body, R"({"email":"ana@x.io","password":"12345678"})");
        EXPECT_EQ(sql("SELECT display_name FROM user_session"), "<null>");
    }
}

TEST_F(SignUp, ReplacesAnotherUsersSession)
{
    // The table keeps its session under id 1, so the new user has to overwrite this row and not be
    // added beside it.
    exec(
        "INSERT INTO user_session (id, user_id, email, token, refresh_token, expires_at) VALUES (1, 'old', 'old@x.io', 't', 'r', 'e')");
    ASSERT_EQ(sign_up("ana@x.io", "12345678").kind, Reply::Kind::Ok);
    EXPECT_EQ(call("get_session").value["userId"], "u9");
}

TEST_F(SignUp, FailuresStoreNothing)
{
    struct Case {
        int status;
        std::string body;
        std::pair<std::string, std::string> expected;
    };
    // A message from the server is shown as it is, even when empty, which leaves "Auth error: "
    // with nothing after it. The general text appears when the body has no message. A 200 reply
    // without tokens is an error too.
    for (auto const& c : std::vector<Case> {
             { 409, R"({"message":"Email already registered"})",
                 test::err("AUTH_ERROR", "Auth error: Email already registered") },
             { 400, R"({"message":""})", test::err("AUTH_ERROR", "Auth error: ") },
             { 500, "", test::err("AUTH_ERROR", "Auth error: Sign up failed. Please try again.") },
             { 200, R"({"user":{"id":"u9","email":"a"}})",
                 test::err("AUTH_ERROR", "Auth error: Invalid response: error decoding response body") },
         }) {
        cloud.reply("/v1/auth/sign-up", c.status, c.body);
        EXPECT_EQ(test::error_of(sign_up("ana@x.io", "12345678")), c.expected) << c.body;
    }
    cloud.set_health(503);
    EXPECT_EQ(test::error_of(sign_up("ana@x.io", "12345678")),
        test::err("NETWORK_ERROR", "Network error: Internet connection required to create an account."));
    // Four requests for the four cases above: the offline attempt stopped at the probe and sent
    // none.
    EXPECT_EQ(requests_to("/v1/auth/sign-up"), 4u);
    EXPECT_EQ(call("get_session").value.dump(), "null");
}

TEST_F(SignUp, EmptyCloudAddressIsOfflineWithoutARequest)
{
    // With no address configured the command gives the same error as a failed health check, so
    // callers need no separate case for it.
    auto offline = state_on(std::string());
    auto reply = test::call_command(offline, "sign_up", { { "email", "a@x.io" }, { "password", "12345678" } });
    EXPECT_EQ(test::error_of(reply).second, "Network error: Internet connection required to create an account.");
}
