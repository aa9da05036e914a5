/*
 * Tests the four commands that pass email and phone verification on to the cloud service. One
 * table holds, for each command, its arguments, the path and body it must send, and its error
 * wording. The tests walk through that table with the service offline, accepting and refusing. A
 * last test separates empty arguments, which are sent on, from missing ones, which are rejected.
 */
#include "account_fixture.hpp"

using namespace tavrel;

namespace {

// The two error texts are kept without their prefixes. The tests put "Network error: " or "Auth
// error: " in front.
struct Relay {
    std::string command;
    json args;
    std::string path;
    std::string body;
    std::string offline;
    std::string fallback;
};

// The expected bodies have their keys in alphabetical order, code before email, although the
// arguments are written the other way round.
std::vector<Relay> const relays {
    { "verify_email", { { "email", "a@x.io" }, { "code", "123456" } }, "/v1/auth/verify-email",
        R"({"code":"123456","email":"a@x.io"})", "Internet required for verification.", "Verification failed" },
    { "resend_verification", { { "email", "a@x.io" } }, "/v1/auth/resend-code", R"({"email":"a@x.io"})",
        "Internet required to resend code.", "Failed to resend verification code." },
    { "send_phone_code", { { "email", "a@x.io" }, { "phone", "+15550100" } }, "/v1/auth/send-phone-code",
        R"({"email":"a@x.io","phone":"+15550100"})", "Internet required to send SMS.", "Failed to send SMS" },
    { "verify_phone", { { "email", "a@x.io" }, { "phone", "+15550100" }, { "code", "654321" } },
        "/v1/auth/verify-phone", R"({"code":"654321","email":"a@x.io","phone":"+15550100"})",
        "Internet required for verification.", "Verification failed" },
};

using Verification = test::AccountFixture;

}

TEST_F(Verification, OfflineSendsNothing)
{
    // A health status of 502 counts as offline, just as 503 does in the subscription tests.
    cloud.set_health(502);
    for (auto const& relay : relays)
        EXPECT_EQ(test::error_of(call(relay.command, relay.args)),
            test::err("NETWORK_ERROR", "Network error: " + relay.offline))
            << relay.command;
    EXPECT_TRUE(cloud.seen().empty());
}

TEST_F(Verification, RelaysTheArgumentsToTheConfiguredService)
{
    for (auto const& relay : relays) {
        // A 204 with no body is a success, and the command answers null.
        cloud.reply(relay.path, 204, "");
        auto reply = call(relay.command, relay.args);
        ASSERT_EQ(reply.kind, Reply::Kind::Ok) << relay.command;
        EXPECT_TRUE(reply.value.is_null());
        EXPECT_EQ(cloud.last().path, relay.path);
        EXPECT_EQ(cloud.last().body, relay.body);
    }
    // Relaying all four commands leaves no row behind in app_settings.
    EXPECT_EQ(sql("SELECT CAST(count(*) AS TEXT) FROM app_settings"), "0");
}

TEST_F(Verification, RefusalTexts)
{
    for (auto const& relay : relays) {
        // Resending a code ignores the service's message and keeps its own wording, while the
        // other three show "Code expired".
        bool reads_message = relay.command != "resend_verification";
        cloud.reply(relay.path, 400, R"({"message":"Code expired"})");
        EXPECT_EQ(test::error_of(call(relay.command, relay.args)).second,
            "Auth error: " + (reads_message ? std::string("Code expired") : relay.fallback))
            << relay.command;
        // A message that is not a string is unusable, so here all four commands fall back to their
        // own text.
        cloud.reply(relay.path, 422, R"({"message":42})");
        EXPECT_EQ(test::error_of(call(relay.command, relay.args)).second, "Auth error: " + relay.fallback)
            << relay.command;
    }
}

TEST_F(Verification, EmptyArgumentsAreSentOnUnchanged)
{
    cloud.reply("/v1/auth/verify-email", 200, "");
    EXPECT_EQ(call("verify_email", { { "email", "" }, { "code", "" } }).kind, Reply::Kind::Ok);
    EXPECT_EQ(cloud.last().body, R"({"code":"","email":""})");
    // Leaving out the code altogether gives Rejected, unlike the empty code above, which goes out
    // to the service.
    EXPECT_EQ(call("verify_email", { { "email", "" } }).kind, Reply::Kind::Rejected);
}
