/*
 * Checks the limits put on a transfer: the body cap, the stall time-out, cancelling, and that
 * compressed bytes are passed on as they came. A local server offers replies that are too long,
 * compressed, slow or endless, and the tests request them through send(), which collects the body,
 * or stream(), which hands pieces to a callback. The last test sets no limit itself and so shows
 * the one that CloudClient puts on its requests.
 */
#include "core/cloud_client.hpp"
#include "core/http.hpp"
#include "support/loopback_server.hpp"
#include "support/waiting.hpp"
#include "util/cancel_flag.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

// "hello " 1000 times, gzip-compressed: 53 bytes that would unfold to 6000.
constexpr char gzip_literal[] = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xed\xc4\x31\x0d\x00\x00\x08\x03\x30\x2b\x98"
                                "\x23\xe1\x58\x82\xff\x0f\x11\xbc\xed\xd1\xe9\x64\x6b\x6c\xdb\xb6\x6d\xdb\xb6\x6d\xdb"
                                "\xf6\xe3\x03\xc1\x37\x0c\x40\x70\x17\x00\x00";
// The length is given because the literal contains zero bytes: read as a C string it would end
// after the first three. The subtracted 1 is the literal's own terminator.
std::string const gzip_body(gzip_literal, sizeof gzip_literal - 1);

// Replies for the limit tests:
//   /gzip     the gzip bytes labelled Content-Encoding: gzip; remembers the Accept-Encoding asked for
//   /sized/N  N bytes with a Content-Length
//   /chunk/N  N bytes chunked, without a Content-Length
//   /stall    a few bytes, then nothing until the server closes
//   /trickle  one byte every 100 ms, twenty in all
struct LimitServer {
    // The handlers capture this and use the two members below, so they must not run once the
    // object is gone.
    test::LoopbackServer server;
    // Keeps this text when a request has no Accept-Encoding header, which tells a missing header
    // from an empty one.
    std::string accept_encoding = "(none)";
    // Atomic because the destructor sets it while a server thread may be polling it in the /stall
    // handler.
    std::atomic<bool> closing { false };

    LimitServer()
    {
        auto& s = server.server();
        s.Get("/gzip", [this](httplib::Request const& req, httplib::Response& res) {
            if (req.has_header("Accept-Encoding"))
                accept_encoding = req.get_header_value("Accept-Encoding");
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzip_body, "text/plain");
        });
        s.Get(R"(/sized/(\d+))", [](httplib::Request const& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "application/octet-stream");
        });
        s.Get(R"(/chunk/(\d+))", [](httplib::Request const& req, httplib::Response& res) {
            auto total = std::stoul(req.matches[1]);
            // The reply announces no length, so a client can notice that it is too long only by
            // counting the bytes as they arrive.
            res.set_chunked_content_provider("application/octet-stream",
                [total](size_t offset, httplib::DataSink& sink) {
                    if (offset >= total) {
                        sink.done();
                        return true;
                    }
                    // At most 64 KiB go out at a time: 1001 bytes are one piece, and 5000000 bytes
                    // are 76 full pieces and one of 19264. The offset passed in is the number of
                    // bytes already sent, so the next call carries on from there.
                    std::string piece(std::min<size_t>(64 * 1024, total - offset), 'x');
                    return sink.write(piece.data(), piece.size());
                });
        });
        s.Get("/stall", [this](httplib::Request const&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                [this](size_t offset, httplib::DataSink& sink) {
                    // The first call sends three bytes, so the client has a reply under way before
                    // the silence starts. The next call comes with offset 3 and stays in the loop
                    // below until the server is closing.
                    if (offset == 0)
                        return sink.write("abc", 3);
                    while (!closing)
                        std::this_thread::sleep_for(10ms);
                    // Ends the transfer as broken instead of completing it, so a client still
                    // connected does not take "abc" for a whole body.
                    return false;
                });
        });
        s.Get("/trickle", [](httplib::Request const&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                // Ten bytes with a pause of 250 ms before each make the body last about 2.5
                // seconds, which has to stay longer than the 2 second stall time-out it is tested
                // with.
                if (offset >= 10) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(250ms);
                return sink.write("t", 1);
            });
        });
        server.start();
    }
    ~LimitServer()
    {
        // Has to come before stop(): a handler still inside the /stall loop has no other way out.
        closing = true;
        server.stop();
    }
    std::string url(std::string const& path) const { return server.url() + path; }
};

}

TEST(HttpLimits, NoEncodingIsAskedForAndNoneIsUndone)
{
    LimitServer fake;
    HttpRequest req;
    req.url = fake.url("/gzip");
    auto whole = HttpClient::shared().send(req);
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(fake.accept_encoding, "(none)");
    EXPECT_EQ(whole->body, gzip_body) << "the body is kept exactly as sent";

    std::string streamed;
    // The first callback, for the reply's head, is left out with nullptr. The second one returns
    // true to let the transfer go on.
    auto head = HttpClient::shared().stream(req, { nullptr, [&](std::string_view piece) {
                                                      streamed.append(piece);
                                                      return true;
                                                  } });
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(streamed, gzip_body);
}

TEST(HttpLimits, BodyCapRefusesLongerReplies)
{
    LimitServer fake;
    // The cap is inclusive: 1000 bytes fit and 1001 do not, whether the length is announced or
    // found out while reading. The 5000000 byte reply spans many pieces, so it also covers going
    // over in the middle of a longer transfer.
    struct Case {
        std::string path;
        bool fits;
    } cases[] = {
        { "/sized/1000", true },
        { "/sized/1001", false },
        { "/chunk/1000", true },
        { "/chunk/1001", false },
        { "/chunk/5000000", false },
    };
    for (auto const& c : cases) {
        HttpRequest req;
        req.url = fake.url(c.path);
        req.max_body_bytes = 1000;
        auto reply = HttpClient::shared().send(req);
        // Fatal on a mismatch, because the lines below read the body or the error according to
        // c.fits, and only one of them exists.
        ASSERT_EQ(reply.has_value(), c.fits) << c.path;
        if (c.fits) {
            EXPECT_EQ(reply->body.size(), 1000u) << c.path;
            continue;
        }
        EXPECT_EQ(reply.error().kind, HttpErrorKind::TooLarge) << c.path;
        EXPECT_EQ(reply.error().message, "the reply is larger than 1000 bytes") << c.path;
    }
}

TEST(HttpLimits, StallTimeoutEndsASilentTransferButNotASlowOne)
{
    LimitServer fake;
    HttpRequest req;
    req.url = fake.url("/stall");
    // Counts the time without data, not the whole transfer. The server never ends /stall by itself
    // while the test runs, so only this limit can finish the request.
    req.stall_timeout = 300ms;
    std::string got;
    auto stalled = HttpClient::shared().stream(req, { nullptr, [&](std::string_view piece) {
                                                         got.append(piece);
                                                         return true;
                                                     } });
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().kind, HttpErrorKind::Timeout);
    EXPECT_EQ(stalled.error().message, "no data arrived for 300 ms");
    // Bytes that came before the silence were already handed over and are not taken back by the
    // error.
    EXPECT_EQ(got, "abc");

    // Bytes a quarter of a second apart never leave two seconds without one, though the
    // whole takes longer than that; a busy machine has the rest of the two seconds to spare.
    req.url = fake.url("/trickle");
    req.stall_timeout = 2s;
    auto slow = HttpClient::shared().send(req);
    ASSERT_TRUE(slow) << slow.error().message;
    EXPECT_EQ(slow->body, std::string(10, 't'));
}

// A cancel from another thread ends a transfer that waits for bytes that never come, with
// what had arrived handed on; a transfer whose flag is set already is not begun.
TEST(HttpLimits, CancelEndsATransferThatWaitsForBytes)
{
    LimitServer fake;
    CancelFlag cancel;
    HttpRequest req;
    req.url = fake.url("/stall");
    req.timeout = 60s; // only when the cancel is lost
    req.cancel = &cancel;
    std::atomic<bool> started { false };
    std::string got;
    // Waits until the first bytes have been handed over, so the cancel hits a transfer that is
    // under way and not one that has yet to begin.
    std::thread canceller([&] {
        test::wait_until([&] { return started.load(); });
        cancel.cancel();
    });
    auto cancelled = HttpClient::shared().stream(req, { nullptr, [&](std::string_view piece) {
                                                           got.append(piece);
                                                           started = true;
                                                           return true;
                                                       } });
    // Joined before the first ASSERT, because a failed one returns from the test, and destroying a
    // thread that is still joinable ends the whole process.
    canceller.join();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, HttpErrorKind::Cancelled) << cancelled.error().message;
    EXPECT_EQ(got, "abc");

    // The request still points to the flag set above. This path would answer at once with ten
    // bytes, so a Cancelled error can only come from that flag.
    req.url = fake.url("/sized/10");
    auto not_begun = HttpClient::shared().send(req);
    ASSERT_FALSE(not_begun);
    EXPECT_EQ(not_begun.error().kind, HttpErrorKind::Cancelled);
}

TEST(HttpLimits, CloudRequestsCarryTheReplyCap)
{
    LimitServer fake;
    CloudClient client(fake.url(""));
    // A reply of exactly the cap is accepted, and one byte more is refused below. The second one
    // is sent in chunks, so it cannot be refused on an announced length.
    auto ok = client.client().send(client.request("GET", "/sized/" + std::to_string(CloudClient::max_reply_bytes)));
    ASSERT_TRUE(ok) << ok.error().message;
    auto over
        = client.client().send(client.request("GET", "/chunk/" + std::to_string(CloudClient::max_reply_bytes + 1)));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, HttpErrorKind::TooLarge);
}
