#include "api_fixture.hpp"
#include "raw_http.hpp"
#include "support/waiting.hpp"

#include <sys/resource.h>
#include <sys/socket.h>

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
