#include "api_fixture.hpp"
#include "raw_http.hpp"
#include "support/waiting.hpp"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

std::string const GOOD = "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

void expect_served(uint16_t port)
{
    RawConnection good(port);
    ASSERT_TRUE(good.connected());
    good.send(GOOD);
    auto reply = good.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
}

// Room for `descriptors` open files in this process, or false.
bool descriptors_for(rlim_t descriptors)
{
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= descriptors)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < descriptors)
        return false;
    limit.rlim_cur = descriptors;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

using ConnectionLimitsTest = ApiFixture;

}

// Slow clients hold connections, not threads: while 1,100 of them each sit in the middle
// of a request head, a good request is answered.
TEST_F(ConnectionLimitsTest, SlowHeadersDoNotStopGoodRequests)
{
    constexpr size_t SLOW = 1100;
    if (!descriptors_for(2 * SLOW + 512))
        GTEST_SKIP() << "not enough file descriptors for the slow clients";
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (size_t i = 0; i < SLOW; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server->port()));
        ASSERT_TRUE(slow.back()->connected()) << i;
        slow.back()->send("GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    ASSERT_TRUE(wait_until([&] { return server->open_connections() >= SLOW; }, 20s));
    expect_served(server->port());
    for (auto& connection : slow)
        connection->send("X-Slow: 1\r\n");
    expect_served(server->port());
    EXPECT_GE(server->open_connections(), SLOW);
}

// A head that does not arrive in time ends its connection, even while bytes keep coming;
// so does a kept connection that stays idle.
TEST_F(ConnectionLimitsTest, HeaderDeadlineAndIdleTimeout)
{
    ApiServerOptions options;
    options.header_timeout = 200ms;
    options.idle_timeout = 200ms;
    restart_server(options);

    RawConnection dribbling(server->port());
    dribbling.send("GET /v1/status HTTP/1.1\r\n");
    bool closed = false;
    for (int i = 0; i < 400 && !closed; ++i) {
        closed = dribbling.read_to_close(25ms).second;
        dribbling.send("X: 1\r\n");
    }
    EXPECT_TRUE(closed) << "a head that never ends is cut off";

    RawConnection idle(server->port());
    idle.send(GOOD);
    ASSERT_TRUE(idle.read_reply());
    EXPECT_TRUE(idle.read_to_close().second);
    expect_served(server->port());
}

// A connection's first head is due from the accept: bytes that begin to arrive late do
// not earn it a new wait.
TEST_F(ConnectionLimitsTest, FirstHeadIsDueFromTheAccept)
{
    ApiServerOptions options;
    options.header_timeout = 2s;
    restart_server(options);

    auto connected = std::chrono::steady_clock::now();
    RawConnection late(server->port());
    std::this_thread::sleep_for(1500ms);
    auto first_byte = std::chrono::steady_clock::now() - connected;
    late.send("GET /v1/status HTTP/1.1\r\n");
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - connected < first_byte + options.header_timeout + 10s) {
        closed = late.read_to_close(25ms).second;
        late.send("X: 1\r\n");
    }
    ASSERT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - connected, first_byte + options.header_timeout)
        << "the head's wait began again at its first byte";
}

// A body that keeps arriving a byte at a time is cut off at its deadline with a refusal.
TEST_F(ConnectionLimitsTest, BodyDeadline)
{
    ApiServerOptions options;
    options.body_timeout = 300ms;
    restart_server(options);

    RawConnection slow(server->port());
    slow.send("POST /v1/models/switch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
              "Content-Length: 1000\r\n\r\n");
    std::string received;
    bool closed = false;
    for (int i = 0; i < 400 && !closed; ++i) {
        slow.send(" ");
        auto [bytes, ended] = slow.read_to_close(25ms);
        received += bytes;
        closed = ended;
    }
    ASSERT_TRUE(closed) << "a body that never ends is cut off";
    EXPECT_TRUE(received.starts_with("HTTP/1.1 400 ")) << received;
    EXPECT_NE(received.find("\r\nConnection: close\r\n"), std::string::npos) << received;
    EXPECT_NE(received.find("\r\n\r\nFailed to buffer the request body: "), std::string::npos) << received;
    expect_served(server->port());
}

// Past the cap a connection is answered 503 and closed; once one closes, a new one is
// served again.
TEST_F(ConnectionLimitsTest, ConnectionsPastTheCapAreRefusedCleanly)
{
    ApiServerOptions options;
    options.max_connections = 4;
    restart_server(options);

    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(std::make_unique<RawConnection>(server->port()));
    ASSERT_TRUE(wait_until([&] { return server->open_connections() == 4; }, 20s));

    RawConnection extra(server->port());
    extra.send(GOOD);
    auto refusal = extra.read_reply();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, 503);
    EXPECT_EQ(refusal->header("connection"), "close");
    EXPECT_TRUE(extra.read_to_close().second);

    held.pop_back();
    ASSERT_TRUE(wait_until([&] { return server->open_connections() == 3; }, 20s));
    expect_served(server->port());
}

// Under a low descriptor limit the cap shrinks to what the limit leaves, so a connection
// past it is refused at once instead of waiting for a descriptor.
TEST_F(ConnectionLimitsTest, TheCapHoldsUnderALowDescriptorLimit)
{
    rlimit low { 640, 640 }; // the reserve of 512 leaves 128 connections
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    restart_server({});

    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 128; ++i)
        held.push_back(std::make_unique<RawConnection>(server->port()));
    ASSERT_TRUE(wait_until([&] { return server->open_connections() == 128; }, 20s));
    RawConnection extra(server->port());
    extra.send(GOOD);
    auto refusal = extra.read_reply();
    ASSERT_TRUE(refusal) << "a connection past the cap waited";
    EXPECT_EQ(refusal->status, 503);
    held.pop_back();
    ASSERT_TRUE(wait_until([&] { return server->open_connections() == 127; }, 20s));
    expect_served(server->port());
}

// An accept that fails (here: no descriptor left) is logged, and accepting goes on after
// the retry wait; a connection that went away before its accept is no failure. Either way
// the next connection is served.
TEST_F(ConnectionLimitsTest, AcceptGoesOnAfterAFailure)
{
    struct Case {
        int error;
        size_t failures;
    };
    for (auto c : { Case { EMFILE, 1 }, Case { ECONNABORTED, 0 } }) {
        std::atomic<int> failing { 1 };
        ApiServerOptions options;
        options.accept_retry = 20ms;
        options.accept_for_testing = [&failing, error = c.error](int listening) {
            if (failing.exchange(0)) {
                errno = error;
                return -1;
            }
            return accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        };
        restart_server(options);

        RawConnection client(server->port());
        ASSERT_TRUE(client.connected()) << strerror(c.error);
        client.send(GOOD);
        auto reply = client.read_reply();
        ASSERT_TRUE(reply) << strerror(c.error);
        EXPECT_EQ(reply->status, 200) << strerror(c.error);
        EXPECT_EQ(failing.load(), 0) << strerror(c.error) << ": the failing accept was never made";
        EXPECT_EQ(server->accept_failures(), c.failures) << strerror(c.error);
    }
}

// A reply that the client stops taking ends at the write time-out: the stream's writes
// stall once the client's small receive window and the server's send buffer are full.
TEST_F(ConnectionLimitsTest, AStalledReplyEndsAtTheWriteTimeout)
{
    ApiServerOptions options;
    options.io_timeout = 300ms;
    options.idle_timeout = 300ms; // the start's own connection is gone sooner
    restart_server(options);
    ScopedEnv pieces("FAKE_LLAMA_TOKENS", "4000");
    ScopedEnv reply("FAKE_LLAMA_REPLY", std::string(4000, 'a').c_str());
    start_runtime();
    ASSERT_TRUE(wait_until([&] { return server->open_connections() == 0; }, 20s));

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(server->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << strerror(errno);
    std::string const body = R"({"messages":[{"role":"user","content":"hi"}]})";
    std::string const request = "POST /v1/chat HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Content-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    ASSERT_TRUE(wait_until([&] { return server->open_connections() == 1; }, 20s));
    EXPECT_TRUE(wait_until([&] { return server->open_connections() == 0; }, 20s))
        << "a stalled reply kept its connection";
    close(fd);
    expect_served(server->port());
}
