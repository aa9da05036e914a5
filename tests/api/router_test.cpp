/*
 * Sends HTTP requests to a running API server and checks what the router does before and around
 * the handlers: statuses for unknown paths and methods, HEAD and OPTIONS, content types, the body
 * size limit, and the Host and Origin rules. The tests build their requests with one helper that
 * can send any method and header, except for a chunked upload that goes through the client itself.
 * Foreign hosts and origins are refused ahead of routing, which shows in a 403 where the path
 * alone would give 404. The guard functions and the binding of a taken port are tested without the
 * fixture.
 */
#include "api_fixture.hpp"

#include "api/request_guard.hpp"
#include "support/local_peers.hpp"
#include "support/test_state.hpp"

using namespace tavrel;
using namespace tavrel::test;

namespace {

// The exact Vary value expected on ordinary replies, errors and preflights alike, whether or not
// the request had an Origin.
std::string const VARY = "origin, access-control-request-method, access-control-request-headers";

struct RouterTest : ApiFixture {
    // Filling in the request by hand allows methods such as PATCH and headers such as a forged
    // Host. With `content_type` left empty no Content-Type is set here. The result is empty when
    // no reply came, so callers assert it before reading.
    httplib::Result send(std::string const& method, std::string const& path, httplib::Headers headers = {},
        std::string body = {}, std::string content_type = {})
    {
        httplib::Request request;
        request.method = method;
        request.path = path;
        request.headers = std::move(headers);
        if (!content_type.empty())
            request.set_header("Content-Type", content_type);
        request.body = std::move(body);
        auto c = client();
        return c.send(request);
    }
};

}

// Paths match whole and by letter case: a trailing slash or `/V1` gives 404, while a query string
// does not matter. A known path with the wrong method gives 405 and lists the methods it takes;
// GET routes list HEAD as well.
TEST_F(RouterTest, UnknownPathsAndWrongMethods)
{
    struct Case {
        std::string method;
        std::string path;
        int status;
        std::string allow;
    };
    Case const cases[] = {
        { "GET", "/status", 404, "" },
        { "GET", "/v1", 404, "" },
        { "GET", "/v1/", 404, "" },
        { "GET", "/v1/status/", 404, "" },
        { "GET", "/V1/status", 404, "" },
        { "POST", "/v1/nothing", 404, "" },
        { "PUT", "/v1/status", 405, "GET,HEAD" },
        { "DELETE", "/v1/models", 405, "GET,HEAD" },
        { "POST", "/v1/skills", 405, "GET,HEAD" },
        { "GET", "/v1/models/switch", 405, "POST" },
        { "PATCH", "/v1/models/switch", 405, "POST" },
        { "GET", "/v1/runtime/start", 405, "POST" },
        { "PATCH", "/v1/chat", 405, "POST" },
        { "GET", "/v1/chat/tools", 405, "POST" },
        { "GET", "/v1/status?x=1", 200, "" },
    };
    for (auto const& c : cases) {
        auto reply = send(c.method, c.path);
        ASSERT_TRUE(reply) << c.method << " " << c.path;
        EXPECT_EQ(reply->status, c.status) << c.method << " " << c.path;
        // A missing header reads as "", so an empty `allow` in the table also demands that no
        // Allow header with a value is sent.
        EXPECT_EQ(reply->get_header_value("allow"), c.allow) << c.method << " " << c.path;
        if (c.status != 200) {
            EXPECT_EQ(reply->body, "") << c.method << " " << c.path;
        }
        EXPECT_EQ(reply->get_header_value("vary"), VARY) << c.method << " " << c.path;
        // None of these requests carries an Origin, so there is no origin to allow in the reply.
        EXPECT_FALSE(reply->has_header("access-control-allow-origin")) << c.method << " " << c.path;
    }
}

// A HEAD reply has to announce the length of the body that GET would send, though it sends none.
// The comparison relies on the status text keeping its length between the two requests.
TEST_F(RouterTest, HeadIsServedByGetWithoutBody)
{
    auto full = send("GET", "/v1/status");
    auto head = send("HEAD", "/v1/status");
    ASSERT_TRUE(full && head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->body, "");
    EXPECT_EQ(head->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(full->body.size()));
}

// A preflight gets 200 with the caller's origin echoed back, and `allow` comes from the route that
// the path names. The POST handler is not what answers, since its JSON body is absent here.
TEST_F(RouterTest, OptionsIsAnsweredBeforeRouting)
{
    auto preflight = send("OPTIONS", "/v1/models/switch",
        { { "Origin", "http://localhost:5173" }, { "Access-Control-Request-Method", "POST" } });
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 200);
    EXPECT_EQ(preflight->body, "");
    EXPECT_EQ(preflight->get_header_value("access-control-allow-origin"), "http://localhost:5173");
    EXPECT_EQ(preflight->get_header_value("access-control-allow-methods"), "*");
    EXPECT_EQ(preflight->get_header_value("access-control-allow-headers"), "*");
    EXPECT_EQ(preflight->get_header_value("allow"), "POST");
    EXPECT_EQ(preflight->get_header_value("vary"), VARY);

    // Even a path without a route gets 200, but then there is no method to list, and without an
    // Origin header no origin to echo.
    auto unknown = send("OPTIONS", "/elsewhere");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 200);
    EXPECT_FALSE(unknown->has_header("allow"));
    EXPECT_FALSE(unknown->has_header("access-control-allow-origin"));
}

// The body `{}` lacks `modelId`, so 422 shows that the content type was accepted and the decoder
// ran, while 415 shows that the request was turned away before decoding.
TEST_F(RouterTest, BodyRoutesWantJson)
{
    struct Case {
        std::string content_type;
        int status;
    };
    Case const cases[] = {
        { "", 415 },
        { "text/plain", 415 },
        { "application/x-www-form-urlencoded", 415 },
        { "multipart/form-data; boundary=x", 415 },
        { "application/json", 422 },
        { "application/json; charset=utf-8", 422 },
        { "APPLICATION/JSON", 422 },
        { "application/problem+json", 422 },
    };
    for (auto const& c : cases) {
        auto reply = send("POST", "/v1/models/switch", {}, "{}", c.content_type);
        ASSERT_TRUE(reply) << c.content_type;
        EXPECT_EQ(reply->status, c.status) << c.content_type;
        EXPECT_EQ(reply->get_header_value("Content-Type"), "text/plain; charset=utf-8") << c.content_type;
        if (c.status == 415)
            EXPECT_EQ(reply->body, "Expected request with `Content-Type: application/json`") << c.content_type;
        else
            EXPECT_EQ(reply->body,
                "Failed to deserialize the JSON body into the target type: missing field `modelId` at line 1 column 2");
    }
    // Routes without a body take anything.
    auto stop = send("POST", "/v1/runtime/stop", {}, "not json at all", "text/plain");
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->status, 200);
    EXPECT_EQ(stop->body, R"({"message":"Runtime stopped","status":"stopped"})");
}

// The limit is 2 * 1024 * 1024 = 2,097,152 bytes and is inclusive: that size is served, and one
// byte more gives 413.
TEST_F(RouterTest, BodyLimitIsTwoMebibytes)
{
    // A valid chat body padded with white space to the exact size.
    auto body_of = [](size_t size) {
        // The JSON itself takes 18 bytes, so `size` must be at least 18; a smaller one would wrap
        // around in the unsigned subtraction. Spaces after the object do not change what it
        // decodes to.
        std::string body = R"({"modelId":"none"})";
        body.append(size - body.size(), ' ');
        return body;
    };
    auto at_limit = send("POST", "/v1/models/switch", {}, body_of(2'097'152), "application/json");
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->status, 200);
    // This answer comes from the handler, which proves that the whole body was read and decoded.
    EXPECT_EQ(at_limit->body, R"({"error":"Model not found","success":false})");

    auto over = send("POST", "/v1/models/switch", {}, body_of(2'097'153), "application/json");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 413);
    EXPECT_EQ(over->body, "Failed to buffer the request body: length limit exceeded");

    // The same without an announced length: a chunked body is cut off while it is read.
    auto c = client();
    // The content provider below refers to this string, so it has to live until Post returns.
    std::string big = body_of(2'097'153);
    auto chunked = c.Post(
        "/v1/models/switch",
        [&](size_t offset, httplib::DataSink& sink) {
            // `offset` is the number of bytes already supplied. The body goes out as 32 pieces of
            // 65,536 bytes and a last one of a single byte, which is the byte beyond the limit;
            // then done() ends the stream.
            if (offset < big.size())
                sink.write(big.data() + offset, std::min<size_t>(65536, big.size() - offset));
            else
                sink.done();
            return true;
        },
        "application/json");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->status, 413);
    EXPECT_EQ(chunked->body, "Failed to buffer the request body: length limit exceeded");
}

// A Host must be a loopback name, with either the server's own port or none. An Origin may have
// any port, since a local page is served from elsewhere, but its host must be loopback too. Names
// that merely begin with a loopback name, such as `127.0.0.1.nip.io`, are refused, and so is the
// origin `null`.
TEST_F(RouterTest, HostAndOriginDecideWhoIsServed)
{
    // The Host cases depend on the port this server really got, so it is read from the server.
    std::string const port = std::to_string(server->port());
    struct Case {
        std::string method;
        std::string path;
        httplib::Headers headers;
        int status;
        std::string allow_origin;
    };
    Case const cases[] = {
        { "GET", "/v1/status", { { "Host", "evil.example:" + port } }, 403, "" },
        { "GET", "/v1/status", { { "Host", "127.0.0.1.nip.io" } }, 403, "" },
        { "GET", "/v1/status", { { "Host", "localhost:1" } }, 403, "" },
        { "GET", "/v1/status", { { "Host", "localhost:" + port } }, 200, "" },
        { "GET", "/v1/status", { { "Host", "LOCALHOST" } }, 200, "" },
        { "GET", "/v1/status", { { "Host", "[::1]:" + port } }, 200, "" },
        { "GET", "/v1/status", {}, 200, "" },
        { "GET", "/v1/status", { { "Origin", "http://localhost:3000" } }, 200, "http://localhost:3000" },
        { "GET", "/v1/status", { { "Origin", "https://127.0.0.1" } }, 200, "https://127.0.0.1" },
        { "GET", "/v1/status", { { "Origin", "http://[::1]:8080" } }, 200, "http://[::1]:8080" },
        { "GET", "/v1/status", { { "Origin", "tavrel://localhost" } }, 200, "tavrel://localhost" },
        { "GET", "/v1/status", { { "Origin", "https://evil.example" } }, 403, "" },
        { "GET", "/v1/status", { { "Origin", "http://localhost.evil.example" } }, 403, "" },
        { "GET", "/v1/status", { { "Origin", "null" } }, 403, "" },
        { "POST", "/v1/models/switch", { { "Origin", "https://evil.example" } }, 403, "" },
        { "OPTIONS", "/v1/models/switch",
            { { "Origin", "https://evil.example" }, { "Access-Control-Request-Method", "POST" } }, 403, "" },
        { "GET", "/v1/nothing", { { "Host", "evil.example" } }, 403, "" },
    };
    for (auto const& c : cases) {
        auto reply = send(c.method, c.path, c.headers);
        std::string name = c.method + " " + (c.headers.empty() ? "" : c.headers.begin()->second);
        ASSERT_TRUE(reply) << name;
        EXPECT_EQ(reply->status, c.status) << name;
        EXPECT_EQ(reply->get_header_value("access-control-allow-origin"), c.allow_origin) << name;
        if (c.status == 403) {
            EXPECT_EQ(reply->body, "") << name;
        }
    }
}

// The model is installed and the body is valid, so the foreign origin is the one thing in the way.
// An active model that is still unset shows that the refusal came before the handler could change
// anything.
TEST_F(RouterTest, RefusedSwitchDoesNotRun)
{
    install_model("m", "m");
    auto reply = send("POST", "/v1/models/switch", { { "Origin", "https://evil.example" } }, R"({"modelId":"m"})",
        "application/json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 403);
    EXPECT_EQ(state->config.snapshot().active_model_id, std::nullopt);
}

TEST(RequestGuard, HostNeedsLoopbackNameAndOwnPort)
{
    EXPECT_TRUE(host_allowed("127.0.0.1:8000", 8000, false));
    EXPECT_TRUE(host_allowed("127.0.0.1", 8000, false));
    EXPECT_FALSE(host_allowed("127.0.0.1:8001", 8000, false));
    EXPECT_FALSE(host_allowed("127.0.0.2", 8000, false));
    EXPECT_FALSE(host_allowed("localhost:", 8000, false));
    EXPECT_FALSE(host_allowed("::1", 8000, false));
    EXPECT_FALSE(host_allowed(std::nullopt, 8000, false));
    // The last argument decides whether a request without any Host may pass.
    EXPECT_TRUE(host_allowed(std::nullopt, 8000, true));
    // What stands before the @ is user information, so the real host of this origin is
    // `evil.example`.
    EXPECT_FALSE(origin_allowed("http://127.0.0.1:80@evil.example"));
    EXPECT_FALSE(origin_allowed("ftp://localhost"));
    EXPECT_FALSE(origin_allowed("tavrel://evil"));
}

// Binding returns the failure as a value with the system's text; 98 is EADDRINUSE on Linux.
TEST(ApiServerBind, TakenPortIsReportedAndLeavesNothingRunning)
{
    HeldPort holder;
    // Port 0 would ask the system for any free port, so the bind below would succeed and prove
    // nothing.
    ASSERT_NE(holder.port(), 0);
    TempHome home;
    auto server = ApiServer::bind(make_state(home.path()), holder.port());
    ASSERT_FALSE(server);
    EXPECT_EQ(server.error(), "Address already in use (os error 98)");
}
