/*
 * Sends hand-written bytes over raw sockets and checks how the server finds the end of each
 * request, which ones it refuses, and whether the connection then ends or goes on. A test usually
 * writes everything first, reads the replies in order, and then either reads to the close or sends
 * one more request. A switch to the model "m" serves as the probe: whether it was carried out
 * shows in the reply or in the active model of the configuration.
 */
#include "api_fixture.hpp"
#include "raw_http.hpp"

#include <thread>

using namespace tavrel;
using namespace tavrel::test;

namespace {

struct TransportTest : ApiFixture {
    // A switch to "m" that is served when it is read as a request of its own.
    std::string const smuggled
        = raw_request("POST", "/v1/models/switch", "Content-Type: application/json\r\n", R"({"modelId":"m"})");

    // The model must be installed, or a switch wrongly read out of a body would fail with "Model
    // not found" and leave no trace in the active model.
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
    // The last three cases succeed: the rule hangs on the body being left unread, not on the
    // status. The foreign host case carries the right port, so it is the name that gets it
    // refused.
    std::vector<Case> const cases = {
        { "foreign origin",
            "POST /v1/models/switch HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://evil.example\r\n" + json, 403 },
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
        // The announced length is exactly that of the inner request. A server that answered and
        // kept the connection would find a complete, valid switch as the next bytes.
        connection.send(c.head + "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled);
        auto reply = connection.read_reply();
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->status, c.status) << c.name;
        EXPECT_EQ(reply->header("connection"), "close") << c.name;
        // Anything after the first reply would be an answer to the body, so the rest must be empty
        // up to the close.
        auto [rest, closed] = connection.read_to_close();
        EXPECT_TRUE(closed) << c.name;
        EXPECT_EQ(rest, "") << c.name;
        EXPECT_EQ(state->config.snapshot().active_model_id, std::nullopt) << c.name;
        // The expectations above do not stop the loop, so the model is reset to keep one failing
        // case from failing the next ones.
        set_active(std::nullopt);
    }
}

TEST_F(TransportTest, OverLongBodyIsRefusedAndNeverRead)
{
    // Only the small switch request follows the announced 3,000,000 bytes. The 413 must therefore
    // come from the length header alone; a server waiting for the whole body would never answer.
    RawConnection connection(server->port());
    connection.send("POST /v1/models/switch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Content-Length: 3000000\r\n\r\n"
        + smuggled);
    auto reply = connection.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 413);
    EXPECT_EQ(reply->body, "Failed to buffer the request body: length limit exceeded");
    EXPECT_TRUE(connection.read_to_close().second);
    EXPECT_EQ(state->config.snapshot().active_model_id, std::nullopt);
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

namespace {

// Has no body and names the host without a port. It doubles as the check that a connection, or the
// server, still works after something unusual.
std::string const GOOD_STATUS = "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Each line in length_headers must bring its own CRLF; the empty line that ends the headers is
// added here. The body goes out as given, whatever the headers claim, so a case can make the two
// disagree. The default body is 15 bytes long, the number the well-formed cases announce.
std::string switch_with(std::string const& length_headers, std::string const& body = R"({"modelId":"m"})")
{
    return "POST /v1/models/switch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + length_headers
        + "\r\n" + body;
}

// The reply of GET /v1/status, whole.
void expect_whole_status(RawReply const& reply)
{
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(nlohmann::json::accept(reply.body)) << reply.body;
    EXPECT_EQ(reply.header("content-length"), std::to_string(reply.body.size()));
    // Range is ignored: the answer is the full body with 200, and no header suggests that parts
    // could be had.
    EXPECT_EQ(reply.count("content-range"), 0u);
    EXPECT_EQ(reply.count("accept-ranges"), 0u);
}

}

// Each case's bytes on a connection of their own: the replies in order, then either the
// connection ends or it serves the next request; a good request is always answered after.
TEST_F(TransportTest, FramingRules)
{
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<int> statuses;
        // If true, the last reply must announce the close and the connection must end; if false,
        // the same connection must serve one more request.
        bool closes;
        std::function<void(RawReply const&)> check = nullptr; // on the first reply
    };
    // 71,680 bytes, which is past the header limit both as a header and as a request line. The
    // request line case never ends its line, so the refusal must come without waiting for the end.
    std::string const pad(70 * 1024, 'a');
    // A length together with chunked coding, or two different lengths, leaves it open where the
    // body ends, so the request is refused and the connection closed; the same length twice is
    // unambiguous and served. 2^64 is one more than 64 bits can hold and must not wrap to 0. In
    // the chunked body, 5 bytes and then a (ten) bytes join to the 15 of {"modelId":"m"}. Paths
    // are matched as sent: %73 is not decoded to s, while a query is cut off before the match.
    std::vector<Case> const cases = {
        { "range", "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-9\r\n\r\n", { 200 }, false,
            expect_whole_status },
        { "two ranges", "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-1,5-6\r\n\r\n", { 200 }, false,
            expect_whole_status },
        { "range past the end", "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=99999-\r\n\r\n", { 200 },
            false, expect_whole_status },
        { "switch with a range", switch_with("Range: bytes=0-3\r\nContent-Length: 15\r\n"), { 200 }, false,
            [](RawReply const& r) { EXPECT_EQ(r.body, R"({"activeModelId":"m","success":true})"); } },
        { "1.0 closes", "GET /v1/status HTTP/1.0\r\n\r\n", { 200 }, true, expect_whole_status },
        { "1.0 keep-alive", "GET /v1/status HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", { 200 }, false,
            [](RawReply const& r) { EXPECT_EQ(r.header("connection"), "keep-alive"); } },
        { "1.1 close", "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", { 200 }, true },
        { "pipelined",
            GOOD_STATUS + GOOD_STATUS + "HEAD /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + GOOD_STATUS
                + GOOD_STATUS,
            { 200, 200, 200, 200, 200 }, false },
        { "percent-encoded", "GET /v1/%73tatus HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", { 404 }, true },
        { "fragment", "GET /v1/status#x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", { 404 }, true },
        { "query", "GET /v1/status?x=%20 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", { 200 }, false },
        { "absolute form", "GET http://127.0.0.1/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", { 404 }, true },
        { "same length twice", switch_with("Content-Length: 15\r\nContent-Length: 15\r\n"), { 200 }, false },
        { "lengths differ", switch_with("Content-Length: 15\r\nContent-Length: 16\r\n"), { 400 }, true },
        { "length not a number", switch_with("Content-Length: abc\r\n"), { 400 }, true },
        { "length -1", switch_with("Content-Length: -1\r\n"), { 400 }, true },
        { "length 2^64", switch_with("Content-Length: 18446744073709551616\r\n"), { 400 }, true },
        { "length and chunked", switch_with("Content-Length: 15\r\nTransfer-Encoding: chunked\r\n"), { 400 }, true },
        { "other coding", switch_with("Transfer-Encoding: gzip\r\n"), { 400 }, true },
        { "chunked body",
            switch_with("Transfer-Encoding: chunked\r\n", "5\r\n{\"mod\r\na\r\nelId\":\"m\"}\r\n0\r\n\r\n"), { 200 },
            false },
        { "bad chunk", switch_with("Transfer-Encoding: chunked\r\n", "zz\r\n"), { 400 }, true,
            [](RawReply const& r) {
                // Only the fixed start is compared; the cause that follows is left open.
                EXPECT_TRUE(r.body.starts_with("Failed to buffer the request body: ")) << r.body;
            } },
        { "headers too large", "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + pad + "\r\n\r\n", { 431 },
            true },
        { "line too long", "GET /v1/" + pad, { 431 }, true },
        { "two hosts", "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", { 400 }, true },
        { "two origins",
            "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://localhost\r\nOrigin: http://evil.example\r\n\r\n",
            { 400 }, true },
        { "empty line first", "\r\n" + GOOD_STATUS, { 200 }, false, expect_whole_status },
        { "empty lines between", GOOD_STATUS + "\r\n\r\n" + GOOD_STATUS, { 200, 200 }, false },
        { "chunk header too long", switch_with("Transfer-Encoding: chunked\r\n", "10;ext=" + pad + pad), { 400 }, true,
            [](RawReply const& r) {
                EXPECT_TRUE(r.body.starts_with("Failed to buffer the request body: ")) << r.body;
            } },
        { "unknown expect", "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: magic\r\n\r\n", { 417 }, true },
        { "http/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", { 400 }, true },
        { "not http", "hello\r\n\r\n", { 400 }, true },
    };
    for (auto const& c : cases) {
        set_active(std::nullopt);
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.connected());
        connection.send(c.bytes);
        bool head_request = false;
        for (size_t i = 0; i < c.statuses.size(); ++i) {
            // The third of the pipelined requests is a HEAD. Its reply states a length but has no
            // body, so the reader must be told, or it would take the next reply for the body.
            head_request = c.name == "pipelined" && i == 2;
            auto reply = connection.read_reply(head_request);
            ASSERT_TRUE(reply) << c.name << " reply " << i;
            EXPECT_EQ(reply->status, c.statuses[i]) << c.name << " reply " << i;
            // Compares two truths: "close" must be there on the last reply of a closing case and
            // missing on all others. A close announced too early would make a client drop the
            // replies still to come.
            EXPECT_EQ(reply->header("connection") == "close", c.closes && i + 1 == c.statuses.size()) << c.name;
            EXPECT_EQ(reply->count("keep-alive"), 0u) << c.name;
            EXPECT_TRUE(reply->count("content-length")) << c.name;
            if (i == 0 && c.check) {
                SCOPED_TRACE(c.name);
                c.check(*reply);
            }
        }
        // Filled only when the case closes; the good request then goes over a new connection, to
        // show that the server still serves others.
        std::unique_ptr<RawConnection> next;
        if (c.closes) {
            EXPECT_TRUE(connection.read_to_close().second) << c.name;
            next = std::make_unique<RawConnection>(server->port());
        }
        // On a connection that stays open, this also shows that the case's bytes were used up
        // exactly: one byte too many or too few would spoil the next request line.
        RawConnection& good = c.closes ? *next : connection;
        good.send(GOOD_STATUS);
        auto reply = good.read_reply();
        ASSERT_TRUE(reply) << c.name << ": the good request after";
        EXPECT_EQ(reply->status, 200) << c.name << ": the good request after";
    }
}

TEST_F(TransportTest, ManyPipelinedRequestsAreAllAnswered)
{
    RawConnection connection(server->port());
    std::string batch;
    // Each request is 44 bytes, so the batch is 88,000 bytes, more than the padding that earns a
    // 431 above. The header limit must hold for each request and not for all that has arrived.
    for (int i = 0; i < 2000; ++i)
        batch += GOOD_STATUS;
    connection.send(batch);
    for (int i = 0; i < 2000; ++i) {
        auto reply = connection.read_reply();
        // ASSERT and not EXPECT, so that one lost reply ends the test instead of failing for every
        // later one.
        ASSERT_TRUE(reply) << i;
        ASSERT_EQ(reply->status, 200) << i;
    }
}

TEST_F(TransportTest, HalfClosedClientGetsItsReply)
{
    RawConnection connection(server->port());
    connection.send(switch_with("Content-Length: 15\r\n"));
    // The server now sees the end of the input behind a complete request. It must not take that
    // for a client that has gone: the reply still has to be sent, and the close comes after it.
    connection.shutdown_write();
    auto reply = connection.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, R"({"activeModelId":"m","success":true})");
    EXPECT_TRUE(connection.read_to_close().second);
}

TEST_F(TransportTest, ABodyCutShortByAHalfCloseIsRefusedWithItsCause)
{
    // The first body is 15 bytes where 40 are announced; the second is one chunk of f (15) bytes
    // without the final 0 chunk. Both hold complete JSON, so a server that did not check for the
    // end of the body would carry out the switch.
    for (auto const& length : { "Content-Length: 40\r\n", "Transfer-Encoding: chunked\r\n" }) {
        RawConnection connection(server->port());
        connection.send(switch_with(length, length[0] == 'C' ? R"({"modelId":"m"})" : "f\r\n{\"modelId\":\"m\"}"));
        connection.shutdown_write();
        auto reply = connection.read_reply();
        ASSERT_TRUE(reply) << length;
        EXPECT_EQ(reply->status, 400) << length;
        EXPECT_EQ(reply->body, "Failed to buffer the request body: the connection ended before the body did") << length;
        EXPECT_TRUE(connection.read_to_close().second) << length;
    }
}

TEST_F(TransportTest, ExpectContinue)
{
    // The client sends its body only after "100 Continue".
    RawConnection connection(server->port());
    connection.send("POST /v1/models/switch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Expect: 100-continue\r\nContent-Length: 15\r\n\r\n");
    // The interim reply is read as a reply of its own, before any byte of the body has been sent.
    // A server that waited for the body first would leave both sides waiting.
    auto go_on = connection.read_reply();
    ASSERT_TRUE(go_on);
    EXPECT_EQ(go_on->status, 100);
    connection.send(R"({"modelId":"m"})");
    auto reply = connection.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, R"({"activeModelId":"m","success":true})");

    // A refusal comes instead of "100 Continue", with its length, and ends the connection.
    RawConnection refused(server->port());
    // The content type is known from the headers, so the refusal needs no body. The connection has
    // to end because the server cannot know whether the client will still send the 15 bytes.
    refused.send("POST /v1/models/switch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
                 "Expect: 100-continue\r\nContent-Length: 15\r\n\r\n");
    auto refusal = refused.read_reply();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, 415);
    EXPECT_EQ(refusal->header("content-length"), std::to_string(refusal->body.size()));
    EXPECT_TRUE(refused.read_to_close().second);
}

// HTTP/1.1 streams in chunks and keeps the connection; HTTP/1.0 gets the events as they
// are, ended by the close.
TEST_F(TransportTest, EventStreamFramingFollowsTheVersion)
{
    std::string const body = R"({"messages":[]})";
    // No runtime is started in this test, so the stream is short and its bytes are fixed: a status
    // event, then an error event, each ended by an empty line.
    std::string const events
        = "data: {\"type\":\"status\",\"message\":\"Processing request...\"}\n\n"
          "data: {\"type\":\"error\",\"message\":\"Runtime is not running. Start it from Tavrel Manager.\"}\n\n";
    RawConnection chunked(server->port());
    // The status request follows directly, so it is answered only if the last chunk ends the
    // stream cleanly and the connection lives on.
    chunked.send(raw_request("POST", "/v1/chat", "Content-Type: application/json\r\n", body) + GOOD_STATUS);
    auto stream = chunked.read_reply();
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->chunked);
    EXPECT_EQ(stream->body, events);
    auto after = chunked.read_reply();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);

    RawConnection old(server->port());
    // HTTP/1.0 knows no chunks and the length is not known in advance, so neither header may
    // appear. The request also has no Host header, which this version allows.
    old.send("POST /v1/chat HTTP/1.0\r\nContent-Type: application/json\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body);
    auto delimited = old.read_reply();
    ASSERT_TRUE(delimited);
    EXPECT_FALSE(delimited->chunked);
    EXPECT_EQ(delimited->count("content-length"), 0u);
    EXPECT_EQ(delimited->body, events);
}

// Bytes that arrive while a stream is under way are the next request, answered after the
// stream: watching for the client's hang-up keeps them.
TEST_F(TransportTest, ARequestSentDuringAStreamIsAnsweredAfterIt)
{
    auto release = home.path() / "release";
    // Must be set before start_runtime, since a child process gets its environment when it starts.
    ScopedEnv hold("FAKE_LLAMA_HOLD_FILE", release.c_str());
    start_runtime();
    RawConnection connection(server->port());
    connection.send(raw_request("POST", "/v1/chat", "Content-Type: application/json\r\n", R"({"messages":[]})"));
    // Waits for the first token, so the next request surely arrives while the stream is open.
    ASSERT_TRUE(connection.wait_for("\"token\""));
    connection.send(GOOD_STATUS);
    // Time for the watch to take the request while the stream waits (it is answered the
    // same either way).
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Creating the file lets the held stream run on to its end.
    write_file(release, "");
    auto stream = connection.read_reply();
    ASSERT_TRUE(stream);
    // The "done" event shows that the extra bytes were not taken for a hang-up, which would have
    // cut the stream short.
    EXPECT_NE(stream->body.find("\"done\""), std::string::npos) << stream->body;
    auto after = connection.read_reply();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    EXPECT_NE(after->body.find("\"status\""), std::string::npos) << after->body;
}
