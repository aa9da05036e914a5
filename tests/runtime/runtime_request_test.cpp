/*
 * Checks how a runtime address becomes a URL and how a request built from it reaches the server.
 * The second test records what a loopback server receives while the environment names a proxy that
 * cannot answer, so a successful reply means the request went direct.
 */
#include "runtime/runtime_request.hpp"
#include "support/local_peers.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

using namespace tavrel;
using namespace std::chrono_literals;

// A bare IPv6 host gains brackets, so "::1" becomes "[::1]", while one that already has them is
// not wrapped twice. The port is written out even when it is 80, the default for http.
TEST(RuntimeRequest, UrlForms)
{
    struct Case {
        RuntimeAddress address;
        std::string_view path;
        char const* url;
    } const cases[] = {
        { { "127.0.0.1", 11435 }, RUNTIME_CHAT_COMPLETIONS_PATH, "http://127.0.0.1:11435/v1/chat/completions" },
        { { "127.0.0.1", 80 }, RUNTIME_READINESS_PATH, "http://127.0.0.1:80/v1/models" },
        { { "::1", 11435 }, RUNTIME_CHAT_COMPLETIONS_PATH, "http://[::1]:11435/v1/chat/completions" },
        { { "[::1]", 11435 }, RUNTIME_READINESS_PATH, "http://[::1]:11435/v1/models" },
        { { "localhost", 8080 }, RUNTIME_READINESS_PATH, "http://localhost:8080/v1/models" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.address.url(c.path), c.url) << c.address.host;
}

// A proxy named by the environment that nothing listens on: a request that went through
// it would fail to connect.
TEST(RuntimeRequest, ReachesTheRuntimeDirectlyWhateverProxyTheEnvironmentNames)
{
    struct Seen {
        std::string method, content_type, body;
    };
    // The handlers run on the server's threads while the test body reads the list, so both sides
    // take this lock.
    std::mutex mutex;
    std::vector<Seen> seen;
    test::LoopbackServer runtime;
    auto record = [&](httplib::Request const& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        seen.push_back({ req.method, req.get_header_value("Content-Type"), req.body });
        res.set_content("{}", "application/json");
    };
    runtime.server().Post("/v1/chat/completions", record);
    runtime.server().Get("/v1/models", record);
    runtime.start();
    // A port that was free a moment ago has no listener, so a connection to it is refused.
    auto dead_proxy = "http://127.0.0.1:" + std::to_string(test::free_port());
    test::ScopedEnv http_proxy("http_proxy", dead_proxy.c_str());
    test::ScopedEnv all_proxy("ALL_PROXY", dead_proxy.c_str());
    test::ScopedEnv no_proxy("no_proxy", nullptr);

    RuntimeAddress address { "127.0.0.1", uint16_t(runtime.port()) };
    // A body makes the request a POST with a JSON content type; without one, below, it is a GET.
    // The two are sent one after the other, which fixes their order in the recorded list.
    auto post = HttpClient::shared().send(runtime_request(address, RUNTIME_CHAT_COMPLETIONS_PATH, R"({"a":1})", 10s));
    auto get = HttpClient::shared().send(runtime_request(address, RUNTIME_READINESS_PATH, std::nullopt, 10s));
    ASSERT_TRUE(post) << post.error().message;
    ASSERT_TRUE(get) << get.error().message;
    EXPECT_EQ(post->status, 200);
    EXPECT_EQ(get->status, 200);
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].content_type, "application/json");
    EXPECT_EQ(seen[0].body, R"({"a":1})");
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].body, "");
}
