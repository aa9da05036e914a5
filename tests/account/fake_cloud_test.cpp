/*
 * Runs the account commands against the separate fake_cloud program, over real HTTP on the
 * loopback address. A test starts the process with options, builds an application state on its URL
 * and sends commands through the dispatcher. Steps within a test build on each other, because the
 * fake remembers accounts, verified phones and the chosen plan between requests.
 */
#include "account_fixture.hpp"
#include "support/local_peers.hpp"
#include "support/processes.hpp"

#include <cstdlib>

using namespace tavrel;

namespace {

// build/fakes/fake_cloud started with the given options; the first line it writes is the
// port it listens on.
class FakeCloudProcess {
public:
    // m_port is read from the child's output, so m_child has to be declared before it. If the
    // child writes no line, or one that is not a number, the port becomes 0, which the first test
    // checks before going on.
    explicit FakeCloudProcess(std::vector<std::string> const& options)
        : m_child(test::fake_cloud_path(), options)
        , m_port(std::atoi(m_child.read_line().value_or("0").c_str()))
    {
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int port() const { return m_port; }

private:
    test::PipedChild m_child;
    int m_port;
};

struct FakeCloud : test::AccountFixture {
    std::shared_ptr<AppState> on(FakeCloudProcess const& fake) { return state_on(fake.url()); }
};

}

TEST_F(FakeCloud, SignUpVerifySignInAndChangePlan)
{
    FakeCloudProcess fake({ "--expires-in", "60" });
    ASSERT_GT(fake.port(), 0);
    auto app = on(fake);
    auto run = [&](std::string name, json args = json::object()) {
        return test::call_command(app, std::move(name), std::move(args));
    };

    auto signed_up = run("sign_up", { { "email", "ana@x.io" }, { "password", "12345678" }, { "displayName", "Ana" } });
    ASSERT_EQ(signed_up.kind, Reply::Kind::Ok) << signed_up.value.dump();
    // The fixture's clock stands at 06:00:00, so the 60 seconds passed as --expires-in end at
    // 06:01:00.
    EXPECT_EQ(signed_up.value["expiresAt"], "2026-12-16T06:01:00+00:00");
    EXPECT_EQ(test::error_of(run("verify_email", { { "email", "ana@x.io" }, { "code", "000000" } })).second,
        "Auth error: Invalid verification code");
    EXPECT_EQ(run("verify_email", { { "email", "ana@x.io" }, { "code", "123456" } }).kind, Reply::Kind::Ok);
    EXPECT_EQ(run("send_phone_code", { { "email", "ana@x.io" }, { "phone", "+15550100" } }).kind, Reply::Kind::Ok);
    EXPECT_EQ(run("verify_phone", { { "email", "ana@x.io" }, { "phone", "+15550100" }, { "code", "123456" } }).kind,
        Reply::Kind::Ok);
    EXPECT_EQ(run("resend_verification", { { "email", "ana@x.io" } }).kind, Reply::Kind::Ok);

    EXPECT_EQ(test::error_of(run("sign_in", { { "email", "ana@x.io" }, { "password", "wrong-one" } })).second,
        "Auth error: Invalid email or password");
    auto signed_in = run("sign_in", { { "email", "ana@x.io" }, { "password", "12345678" } });
    ASSERT_EQ(signed_in.kind, Reply::Kind::Ok) << signed_in.value.dump();
    // Both phone values come from the verify_phone step above; without it this sign-in would have
    // no verified number to report.
    EXPECT_EQ(signed_in.value["phoneVerified"], true);
    EXPECT_EQ(signed_in.value["session"]["phone"], "+15550100");

    auto refreshed = run("refresh_session", { { "refreshToken", signed_in.value["session"]["refreshToken"] } });
    ASSERT_EQ(refreshed.kind, Reply::Kind::Ok) << refreshed.value.dump();
    // A refresh has to hand out a new access token, not repeat the one from the sign-in.
    EXPECT_NE(refreshed.value["token"], signed_in.value["session"]["token"]);

    EXPECT_EQ(run("get_subscription").value["planId"], "free");
    EXPECT_EQ(run("change_plan", { { "planId", "pro" } }).value["planName"], "Pro");
    EXPECT_EQ(run("get_subscription").value["planId"], "pro");
    EXPECT_EQ(test::error_of(run("change_plan", { { "planId", "gold" } })).second, "Subscription error: Unknown plan");
    // The fake serves four plans while the built-in list has five, so the size tells a fetched
    // list from the fallback.
    EXPECT_EQ(run("get_plans").value.size(), 4u);
}

TEST_F(FakeCloud, ForcedRefusalsAndOfflineHealth)
{
    // --fail takes a path, a status and, after a colon, an optional message that ends up in the
    // error text. --account creates a user in advance, so no sign-up is needed.
    FakeCloudProcess fake(
        { "--fail", "/v1/auth/sign-in=503:Maintenance", "--fail", "/v1/plans=500", "--account", "bob@x.io:secret-99" });
    auto app = on(fake);
    auto reply = test::call_command(app, "sign_in", { { "email", "bob@x.io" }, { "password", "secret-99" } });
    EXPECT_EQ(test::error_of(reply).second, "Auth error: Maintenance");
    EXPECT_EQ(test::call_command(app, "get_plans").value[0]["id"], "free");
    // The forced 500 is hidden from the caller: get_plans answers with the five built-in plans.
    EXPECT_EQ(test::call_command(app, "get_plans").value.size(), 5u);

    // A failing health check alone makes the application treat the cloud as offline, so the
    // command is refused whatever the address and code are.
    FakeCloudProcess offline({ "--health", "503" });
    auto cut_off = on(offline);
    EXPECT_EQ(test::error_of(test::call_command(cut_off, "verify_email", { { "email", "a" }, { "code", "1" } })).second,
        "Network error: Internet required for verification.");
}
