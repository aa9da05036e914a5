#include "api_fixture.hpp"
#include "raw_http.hpp"

using namespace tavrel;
using namespace tavrel::test;

namespace {

struct TransportTest : ApiFixture {
    // A switch to "m" that is served when it is read as a request of its own.
    std::string const smuggled = raw_request("POST", "/v1/models/switch", "Content-Type: application/json\r\n",
        R"({"modelId":"m"})");

    void SetUp() override { install_model("m", "m"); }
};

}

// A request answered before its body was read ends the connection: the body is never
// read as a request of its own, whatever it holds.
TEST_F(TransportTest, EarlyAnswerEndsConnectionAndBodyIsNeverARequest)
{
    std::string const json = "Content-Type: application/json\r\n";
    std::string const port = std::to_string(server->port());
    struct Case {
        std::string name;
        std::string head; // request line and headers up to the length
        int status;
    };
    std::vector<Case> const cases = {
        { "foreign origin", "POST /v1/models/switch HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://evil.example\r\n" + json, 403 },
        { "foreign host", "POST /v1/models/switch HTTP/1.1\r\nHost: evil.example:" + port + "\r\n" + json, 403 },
        { "not json", "POST /v1/models/switch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n", 415 },
        { "unknown path", "POST /v1/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n" + json, 404 },
        { "wrong method", "PUT /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n" + json, 405 },
        { "preflight", "OPTIONS /v1/models/switch HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://localhost:1\r\n", 200 },
        { "get with a body", "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n", 200 },
        { "body-less post", "POST /v1/runtime/stop HTTP/1.1\r\nHost: 127.0.0.1\r\n", 200 },
    };
    for (auto const& c : cases) {
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.connected());
        connection.send(c.head + "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled);
        auto reply = connection.read_reply();
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->status, c.status) << c.name;
        EXPECT_EQ(reply->header("connection"), "close") << c.name;
        auto [rest, closed] = connection.read_to_close();
        EXPECT_TRUE(closed) << c.name;
        EXPECT_EQ(rest, "") << c.name;
        EXPECT_EQ(state->config_snapshot().active_model_id, std::nullopt) << c.name;
        set_active(std::nullopt);
    }
}

TEST_F(TransportTest, OverLongBodyIsRefusedAndNeverRead)
{
    RawConnection connection(server->port());
    connection.send("POST /v1/models/switch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Content-Length: 3000000\r\n\r\n"
        + smuggled);
    auto reply = connection.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 413);
    EXPECT_EQ(reply->body, "Failed to buffer the request body: length limit exceeded");
    EXPECT_TRUE(connection.read_to_close().second);
    EXPECT_EQ(state->config_snapshot().active_model_id, std::nullopt);
}

// The Host check compares the whole name and the port's value.
TEST_F(TransportTest, LongerHostSpellingsOfThisServerAreServed)
{
    std::string const port = std::to_string(server->port());
    for (std::string host : { "localhost:0" + port, "127.0.0.1:000" + port, "[::1]:0" + port }) {
        RawConnection connection(server->port());
        connection.send("GET /v1/status HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        auto reply = connection.read_reply();
        ASSERT_TRUE(reply) << host;
        EXPECT_EQ(reply->status, 200) << host;
    }
}
