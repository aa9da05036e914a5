/*
 * Checks which redirects are followed, so that a body or a credential does not reach another
 * origin. The rule is first tested as a plain function on pairs of addresses. Then two local
 * servers on different ports act as two origins: one redirects, the other counts the requests that
 * reach it. A refused redirect is no error; the caller gets the redirect itself as the reply.
 */
#include "core/http.hpp"
#include "support/loopback_server.hpp"

#include <gtest/gtest.h>

#include <atomic>

using namespace tavrel;

TEST(RedirectRule, NoSecretLeavesItsOriginAndHttpsNeverFallsToHttp)
{
    struct Case {
        char const* name;
        char const* current;
        char const* location;
        bool carries_secret;
        bool allowed;
    } const cases[] = {
        { "same origin, relative", "https://a.example/x", "/y", true, true },
        { "same origin, default port spelled out", "https://a.example/x", "https://A.example:443/y", true, true },
        { "another port with a secret", "http://127.0.0.1:1000/x", "http://127.0.0.1:1001/x", true, false },
        { "another name with a secret", "http://127.0.0.1:1000/x", "http://localhost:1000/x", true, false },
        { "http to https of the same host with a secret", "http://a.example/x", "https://a.example/x", true, false },
        { "another host without a secret", "https://a.example/x", "https://cdn.example/f", false, true },
        { "https to http without a secret", "https://a.example/x", "http://cdn.example/f", false, false },
        { "https to http of the same host", "https://a.example/x", "http://a.example/x", true, false },
        { "another scheme", "https://a.example/x", "ftp://a.example/f", false, false },
        { "no address at all", "https://a.example/x", "http://", false, false },
    };
    // The current address is passed twice because on the first hop it is also the address the
    // request began with.
    for (auto const& c : cases)
        EXPECT_EQ(redirect_allowed(c.current, c.current, c.location, c.carries_secret), c.allowed) << c.name;
    // The origin a secret may go to is the request's first one, whatever hops came between.
    EXPECT_FALSE(redirect_allowed("http://a.example/x", "http://b.example/x", "/y", true));
    // Here the second hop leads back to where the request began and is allowed. In the line
    // before, "/y" is resolved against the current address and so would go to b.example.
    EXPECT_TRUE(redirect_allowed("http://a.example/x", "http://b.example/x", "http://a.example/z", true));
    // Header names are case-insensitive in HTTP, so the spellings are mixed on purpose.
    for (char const* name : { "Authorization", "cookie", "PROXY-AUTHORIZATION" })
        EXPECT_TRUE(is_credential_header(name)) << name;
    EXPECT_FALSE(is_credential_header("Content-Type"));
}

namespace {

// `elsewhere` answers anything and counts what reached it; `origin` redirects there (another
// port: another origin) or to itself.
struct RedirectPeers {
    test::LoopbackServer origin, elsewhere;
    // Atomic because it is raised on the server's threads and read by the test.
    std::atomic<int> reached_elsewhere { 0 };
    std::string body_at_home;

    RedirectPeers()
    {
        auto answer = [this](httplib::Request const&, httplib::Response& res) {
            ++reached_elsewhere;
            res.set_content("elsewhere", "text/plain");
        };
        elsewhere.server().Get("/.*", answer);
        elsewhere.server().Post("/.*", answer);
        elsewhere.start();
        auto away = [this](httplib::Request const& req, httplib::Response& res) {
            // The caller chooses the status in the query. A path without it would make stoi throw,
            // so requests to /away must carry one.
            res.status = std::stoi(req.get_param_value("status"));
            // The address is looked up when a request arrives, by which time the second server has
            // been started.
            res.set_header("Location", elsewhere.url() + "/login");
        };
        origin.server().Get("/away", away);
        origin.server().Post("/away", away);
        // A 308 tells the client to repeat the same method and body. Only POST is registered for
        // /landed, so a client that changed to GET would not get the "home" reply.
        origin.server().Post("/home", [](httplib::Request const&, httplib::Response& res) {
            res.status = 308;
            res.set_header("Location", "/landed");
        });
        origin.server().Post("/landed", [this](httplib::Request const& req, httplib::Response& res) {
            body_at_home = req.body;
            res.set_content("home", "text/plain");
        });
        origin.start();
    }

    HttpRequest request(std::string const& method, std::string const& path)
    {
        HttpRequest request;
        request.method = method;
        request.url = origin.url() + path;
        // Only a POST gets a body. A plain GET from here carries no secret, so it may be
        // redirected to the other origin.
        if (method == "POST")
            request.body = R"({"password":"secret"})";
        return request;
    }
};

}

TEST(HttpRedirect, ABodyOrACredentialIsNeverSentToAnotherOrigin)
{
    for (int status : { 301, 302, 303, 307, 308 }) {
        // Fresh servers for each status keep the counter at zero, so a failure belongs to the
        // status being tried.
        RedirectPeers peers;
        // Clients commonly turn a POST into a GET without a body on 301, 302 and 303, and repeat
        // it in full on 307 and 308. Neither may happen here: the redirect comes back as it is.
        auto posted = HttpClient::shared().send(peers.request("POST", "/away?status=" + std::to_string(status)));
        ASSERT_TRUE(posted) << status << ": " << posted.error().message;
        EXPECT_EQ(posted->status, status) << "the redirect is the reply";
        auto authorized = peers.request("GET", "/away?status=" + std::to_string(status));
        // A GET has no body to protect, so this header alone must be what stops the redirect.
        authorized.headers.emplace_back("Authorization", "Bearer token");
        auto got = HttpClient::shared().send(authorized);
        ASSERT_TRUE(got) << status;
        EXPECT_EQ(got->status, status);
        EXPECT_EQ(peers.reached_elsewhere, 0) << status;
    }
    RedirectPeers peers;
    long streamed_status = 0;
    // The streaming path must apply the same rule: its head callback sees the 307 itself, and the
    // other server sees no request.
    auto streamed = HttpClient::shared().stream(peers.request("POST", "/away?status=307"),
        { [&](long status, HttpResponse const&) {
             streamed_status = status;
             return true;
         },
            [](std::string_view) { return true; } });
    ASSERT_TRUE(streamed) << streamed.error().message;
    EXPECT_EQ(streamed_status, 307);
    EXPECT_EQ(peers.reached_elsewhere, 0);
}

TEST(HttpRedirect, PlainRequestsAndSameOriginOnesAreFollowed)
{
    RedirectPeers peers;
    auto plain = HttpClient::shared().send(peers.request("GET", "/away?status=302"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200);
    EXPECT_EQ(plain->body, "elsewhere") << "a download may move to another host";
    auto home = HttpClient::shared().send(peers.request("POST", "/home"));
    ASSERT_TRUE(home);
    EXPECT_EQ(home->body, "home");
    EXPECT_EQ(peers.body_at_home, R"({"password":"secret"})") << "a 308 within the origin keeps its body";
}
