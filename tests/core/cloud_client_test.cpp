/*
 * Checks the online probe and base URL handling of the cloud client against a local server, and
 * that the shared HTTP client refuses a file URL. A handler is registered before the server
 * starts, the client is pointed at the server's URL, and the verdict of is_online() is compared
 * with the status sent, or with the silence kept.
 */
#include "core/cloud_client.hpp"
#include "support/loopback_server.hpp"
#include "support/waiting.hpp"
#include "util/cloud_base.hpp"

#include <gtest/gtest.h>

using namespace tavrel;
using namespace std::chrono_literals;

TEST(CloudClient, ProbeJudgesTheFinalStatus)
{
    struct Case {
        int status;
        bool online;
    };
    // The bounds of the 2xx range count as online, here 200 and 299, while an answer outside it,
    // such as 404, counts as offline although the server was reached.
    for (auto c :
        { Case { 200, true }, Case { 204, true }, Case { 299, true }, Case { 404, false }, Case { 500, false } }) {
        test::LoopbackServer fake;
        fake.server().Get("/health", [&](httplib::Request const&, httplib::Response& res) { res.status = c.status; });
        fake.start();
        CloudClient client(fake.url());
        EXPECT_EQ(client.is_online(), c.online) << "status " << c.status;
    }
}

TEST(CloudClient, BaseUrlIsUsedExactly)
{
    test::LoopbackServer fake;
    std::string seen;
    fake.server().Get(R"(.*)", [&](httplib::Request const& req, httplib::Response& res) {
        seen = req.path;
        res.status = 200;
    });
    fake.start();
    // The added slash must survive: joining it with "/health" gives "//health", both in the built
    // URL and in the path the server receives.
    CloudClient client(fake.url() + "/");
    EXPECT_EQ(client.url("/health"), fake.url() + "//health");
    client.is_online();
    EXPECT_EQ(seen, "//health");
    EXPECT_EQ(CloudClient(std::nullopt).base_url(), default_cloud_base_url());
}

TEST(CloudClient, EmptyBaseUrlIsOfflineWithoutARequest)
{
    // An empty string is a base URL that was given and is kept, unlike std::nullopt above, which
    // selects the default.
    CloudClient client(std::string {});
    EXPECT_EQ(client.base_url(), "");
    EXPECT_FALSE(client.is_online());
}

TEST(CloudClient, SilentServerIsOfflineWithinTheTimeout)
{
    // The answer is held until the probe has given up: only its time-out can end it.
    test::Gate answered;
    test::LoopbackServer fake;
    fake.server().Get("/health", [&](httplib::Request const&, httplib::Response& res) {
        answered.wait();
        res.status = 200;
    });
    fake.start();
    CloudClient client(fake.url());
    client.set_timeout(200ms);
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.is_online());
    // Measured while the handler is still held. The bound is far above the 200 ms time-out, so a
    // busy machine does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "the probe waited for the held answer";
    // Must be reached on each path, since the handler's thread waits on the gate; the checks above
    // are therefore EXPECT and not ASSERT.
    answered.open();
}

TEST(HttpClient, RefusesSchemesOtherThanHttp)
{
    HttpRequest req;
    req.url = "file:///etc/passwd";
    auto reply = HttpClient::shared().send(req);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, HttpErrorKind::InvalidUrl);
}
