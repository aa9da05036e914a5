/*
 * Checks the account exchanges with the cloud service from both sides: what they send, and how
 * they turn replies, refusals and a lost server into results. The tests point a CloudClient at a
 * loopback CloudStub, set a reply for a path where they need one, and compare the result or the
 * recorded request. A path without a set reply answers 404, yet its request is recorded. Three
 * tests walk the table from every_exchange, so a new row there also needs its prefix in the
 * network error test.
 */
#include "account/account_protocol.hpp"
#include "account/cloud_exchange.hpp"
#include "cloud_stub.hpp"
#include "util/build_info.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace tavrel;

namespace {

// The invalid-reply test appends text to this object or wraps it in an array, so that only its
// surroundings are wrong.
std::string const valid_sign_in
    = R"({"user":{"id":"u1","email":"A@x.io"},"tokens":{"access":"acc","refresh":"ref","expiresIn":3600}})";

// One row of the exchange table. The text in fixed is expected for a refusal whose reply gives no
// usable message, and for every refusal under the Fixed rule; run hides the exchange's own
// arguments and result type.
struct Call {
    std::string name;
    std::string path;
    cloud::RefusalRule rule;
    std::string fixed;
    std::function<Result<void>(CloudClient const&)> run;
};

std::vector<Call> every_exchange()
{
    // Drops the value of a successful reply so that exchanges with different results fit one
    // signature; an error is passed on. The closures below copy it with [=], as they outlive this
    // function.
    auto ignore = [](auto r) -> Result<void> {
        if (!r)
            return fail(r.error());
        return {};
    };
    return {
        { "sign_up", "/v1/auth/sign-up", cloud::RefusalRule::Message, "Sign up failed. Please try again.",
            [=](CloudClient const& c) { return ignore(cloud::sign_up(c, "a@x.io", "password1", std::nullopt)); } },
        { "sign_in", "/v1/auth/sign-in", cloud::RefusalRule::Message, "Invalid email or password",
            [=](CloudClient const& c) { return ignore(cloud::sign_in(c, "a@x.io", "password1", "dev")); } },
        { "refresh", "/v1/auth/refresh", cloud::RefusalRule::Fixed, "Token expired or revoked",
            [=](CloudClient const& c) { return ignore(cloud::refresh(c, "ref", "dev")); } },
        { "verify_email", "/v1/auth/verify-email", cloud::RefusalRule::Message, "Verification failed",
            [](CloudClient const& c) { return cloud::verify_email(c, "a@x.io", "123456"); } },
        { "verify_phone", "/v1/auth/verify-phone", cloud::RefusalRule::Message, "Verification failed",
            [](CloudClient const& c) { return cloud::verify_phone(c, "a@x.io", "+1555", "123456"); } },
        { "send_phone_code", "/v1/auth/send-phone-code", cloud::RefusalRule::Message, "Failed to send SMS",
            [](CloudClient const& c) { return cloud::send_phone_code(c, "a@x.io", "+1555"); } },
        { "resend_code", "/v1/auth/resend-code", cloud::RefusalRule::Fixed, "Failed to resend verification code.",
            [](CloudClient const& c) { return cloud::resend_code(c, "a@x.io"); } },
    };
}

}

TEST(AccountProtocol, RequestBodiesAreCompactAndSortedByName)
{
    test::CloudStub stub;
    CloudClient client(stub.url());
    // Only the bodies the stub received are looked at, not the replies.
    (void)cloud::sign_up(client, "a@x.io", "pw", std::nullopt);
    (void)cloud::sign_up(client, "a@x.io", "pw", std::string());
    (void)cloud::sign_in(client, "a@x.io", "pw \"q\"", "dev-1");
    (void)cloud::refresh(client, "ref-1", "dev-1");
    (void)cloud::verify_email(client, "", "");
    (void)cloud::verify_phone(client, "a@x.io", "+1555", "123456");
    (void)cloud::send_phone_code(client, "a@x.io", "+1555");
    (void)cloud::resend_code(client, "a@x.io");
    // Bodies are compared as text, in the order of the calls above. The first two differ only in
    // the display name: nullopt leaves the member out, while an empty string is sent as "". An
    // empty code and email are sent too, not refused beforehand.
    std::vector<std::string> expected {
        R"({"email":"a@x.io","password":"pw"})",
        R"({"displayName":"","email":"a@x.io","password":"pw"})",
        R"({"appVersion":")" + std::string(program_version())
            + R"(","deviceId":"dev-1","email":"a@x.io","password":"pw \"q\"","platform":"linux"})",
        R"({"deviceId":"dev-1","refreshToken":"ref-1"})",
        R"({"code":"","email":""})",
        R"({"code":"123456","email":"a@x.io","phone":"+1555"})",
        R"({"email":"a@x.io","phone":"+1555"})",
        R"({"email":"a@x.io"})",
    };
    auto seen = stub.seen();
    // Must stop the test on a mismatch, as the loop indexes expected by the positions in seen.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].method, "POST") << seen[i].path;
        EXPECT_EQ(seen[i].body, expected[i]) << seen[i].path;
        EXPECT_EQ(seen[i].headers["Content-Type"], "application/json") << seen[i].path;
        EXPECT_EQ(seen[i].headers["Accept"], "*/*") << seen[i].path;
        EXPECT_FALSE(seen[i].headers.contains("Authorization")) << seen[i].path;
        EXPECT_FALSE(seen[i].headers.contains("User-Agent")) << seen[i].path;
    }
}

TEST(AccountProtocol, RefusalsFollowEachExchangesRule)
{
    struct Refusal {
        int status;
        std::string body;
        std::optional<std::string> message; // the text under the message rule; none: the fixed text
    };
    // Only a string under "message" in an object counts, even an empty one; a number, an array,
    // HTML or an empty body falls back to the fixed text. A 302 is a refusal like the rest.
    std::vector<Refusal> refusals {
        { 401, R"({"message":"Account locked"})", "Account locked" },
        { 400, R"({"message":""})", "" },
        { 500, "<html>oops</html>", std::nullopt },
        { 401, R"({"message":3})", std::nullopt },
        { 401, R"(["message"])", std::nullopt },
        { 401, R"({"error":"x"})", std::nullopt },
        { 503, "", std::nullopt },
        { 302, R"({"message":"moved"})", "moved" },
    };
    test::CloudStub stub;
    CloudClient client(stub.url());
    for (auto const& call : every_exchange()) {
        for (auto const& refusal : refusals) {
            stub.reply(call.path, refusal.status, refusal.body);
            auto result = call.run(client);
            ASSERT_FALSE(result) << call.name << " " << refusal.body;
            // A 401 with "Account locked" gives sign_in that text, while refresh, under the Fixed
            // rule, still says "Token expired or revoked".
            std::string expected
                = call.rule == cloud::RefusalRule::Message && refusal.message ? *refusal.message : call.fixed;
            EXPECT_EQ(result.error(), AppError::auth(expected))
                << call.name << " " << refusal.status << " " << refusal.body;
        }
    }
}

TEST(AccountProtocol, NoReplyIsANetworkErrorNamingTheUrl)
{
    std::string base;
    {
        // The stub's server stops at the end of this block, which leaves a well-formed address
        // where nothing answers.
        test::CloudStub gone;
        base = gone.url();
    }
    CloudClient client(base);
    // These prefixes are separate from the refusal texts: resend_code says "Resend failed: " here
    // but "Failed to resend verification code." when refused. A name missing from the map would be
    // looked up as an empty prefix.
    std::map<std::string, std::string> prefixes {
        { "sign_up", "Sign up failed: " },
        { "sign_in", "Sign in failed: " },
        { "refresh", "Token refresh failed: " },
        { "verify_email", "Verification failed: " },
        { "verify_phone", "Verification failed: " },
        { "send_phone_code", "Failed to send SMS: " },
        { "resend_code", "Resend failed: " },
    };
    for (auto const& call : every_exchange()) {
        auto result = call.run(client);
        ASSERT_FALSE(result) << call.name;
        EXPECT_EQ(result.error(),
            AppError::network(prefixes[call.name] + "error sending request for url (" + base + call.path + ")"))
            << call.name;
    }
}

TEST(AccountProtocol, VerificationSucceedsOnAny2xxWithoutReadingTheBody)
{
    test::CloudStub stub;
    CloudClient client(stub.url());
    for (auto const& call : every_exchange()) {
        // sign_up, sign_in and refresh return a value; the four exchanges left return only success
        // or an error.
        if (call.name.starts_with("sign") || call.name == "refresh")
            continue;
        stub.reply(call.path, 204, "");
        EXPECT_TRUE(call.run(client)) << call.name;
        // A body that reads like a failure changes nothing, as the status alone decides.
        stub.reply(call.path, 200, R"({"message":"error","ok":false})");
        EXPECT_TRUE(call.run(client)) << call.name;
    }
}

TEST(AccountProtocol, InvalidSuccessRepliesAreAuthErrors)
{
    // The faults are an empty body, missing tokens, an expiresIn that is negative, fractional, a
    // string or 2^64 (one more than 64 unsigned bits hold), members of the wrong type, repeated
    // names, and text or an array around the object. A decoder that keeps the last duplicate or
    // rounds numbers would let some of these through.
    std::vector<std::string> bodies {
        "",
        R"({"user":{"id":"u1","email":"a@x.io"}})",
        R"({"user":{"id":"u1","email":"a@x.io"},"tokens":{"access":"a","refresh":"r","expiresIn":-1}})",
        R"({"user":{"id":"u1","email":"a@x.io"},"tokens":{"access":"a","refresh":"r","expiresIn":1.5}})",
        R"({"user":{"id":"u1","email":"a@x.io"},"tokens":{"access":"a","refresh":"r","expiresIn":"60"}})",
        R"({"user":{"id":"u1","email":"a@x.io"},"tokens":{"access":"a","refresh":"r","expiresIn":18446744073709551616}})",
        R"({"user":{"id":7,"email":"a@x.io"},"tokens":{"access":"a","refresh":"r","expiresIn":1}})",
        R"({"user":{"id":"u1","email":null},"tokens":{"access":"a","refresh":"r","expiresIn":1}})",
        R"({"user":{"id":"u1","email":"a@x.io","phone":5},"tokens":{"access":"a","refresh":"r","expiresIn":1}})",
        R"({"user":{"id":"u1","email":"a@x.io"},"tokens":{"access":"a","refresh":"r","expiresIn":1},"phoneVerified":"yes"})",
        valid_sign_in + " trailing",
        R"({"user":{"id":"u1","email":"a@x.io"},"user":{"id":"u1","email":"a@x.io"},"tokens":{"access":"a","refresh":"r","expiresIn":1}})",
        R"({"user":{"id":"u1","id":"u2","email":"a@x.io"},"tokens":{"access":"a","refresh":"r","expiresIn":1}})",
        "[" + valid_sign_in + "]",
    };
    test::CloudStub stub;
    CloudClient client(stub.url());
    for (auto const& body : bodies) {
        stub.reply("/v1/auth/sign-in", 200, body);
        auto result = cloud::sign_in(client, "a@x.io", "pw", "dev");
        ASSERT_FALSE(result) << body;
        EXPECT_EQ(result.error(), AppError::auth("Invalid response: error decoding response body")) << body;
    }
    // refresh reports a bad reply in the same words; expiresIn is missing here.
    stub.reply("/v1/auth/refresh", 200, R"({"tokens":{"access":"a","refresh":"r"}})");
    EXPECT_EQ(cloud::refresh(client, "r", "dev").error(),
        AppError::auth("Invalid response: error decoding response body"));
}

TEST(AccountProtocol, OptionalMembersMayBeNullOrAbsent)
{
    test::CloudStub stub;
    CloudClient client(stub.url());
    // Unknown members are ignored, the order of members is free and an expiresIn of 0 is accepted.
    stub.reply("/v1/auth/sign-in", 200,
        R"({"extra":[1,2],"tokens":{"refresh":"ref","expiresIn":0,"access":"acc"},"user":{"displayName":null,"email":"A@x.io","id":"u1"}})");
    auto reply = cloud::sign_in(client, "a@x.io", "pw", "dev");
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(reply->user.id, "u1");
    EXPECT_EQ(reply->user.display_name, std::nullopt);
    EXPECT_EQ(reply->user.phone, std::nullopt);
    EXPECT_EQ(reply->tokens.access, "acc");
    EXPECT_EQ(reply->tokens.refresh, "ref");
    EXPECT_EQ(reply->tokens.expires_in, 0u);
    // An absent subscription reads as JSON null and an absent phoneVerified as false.
    EXPECT_TRUE(reply->subscription.is_null());
    EXPECT_FALSE(reply->phone_verified);

    // 18446744073709551615 is 2^64 - 1, the largest value of 64 unsigned bits; a detour through a
    // double would round it to 2^64.
    stub.reply("/v1/auth/sign-in", 200,
        R"({"user":{"id":"u1","email":"a","phone":"+1"},"tokens":{"access":"a","refresh":"r","expiresIn":18446744073709551615},"subscription":{"planId":"pro"},"phoneVerified":true})");
    reply = cloud::sign_in(client, "a@x.io", "pw", "dev");
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(reply->user.phone, "+1");
    EXPECT_EQ(reply->tokens.expires_in, 18446744073709551615u);
    EXPECT_EQ(reply->subscription["planId"], "pro");
    EXPECT_TRUE(reply->phone_verified);
}

TEST(AccountProtocol, PathsAreAppendedToTheBaseUrlAsTheyStand)
{
    test::CloudStub stub;
    // Base and path are joined without normalising, so the base's trailing slash meets the path's
    // leading one and both are sent.
    CloudClient client(stub.url() + "/");
    (void)cloud::resend_code(client, "a@x.io"); // only the path the stub received is looked at
    EXPECT_EQ(stub.last().path, "//v1/auth/resend-code");
}
