#include "runtime/readiness.hpp"
#include "support/loopback_server.hpp"
#include "support/waiting.hpp"

#include <gtest/gtest.h>

#include <atomic>

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

// Probes that a loopback answer never outlasts: only an answer held back runs out its time.
RuntimeWaits quick_waits()
{
    RuntimeWaits waits;
    waits.attempt_interval = 1ms;
    waits.probe_timeout = 10s;
    return waits;
}

}

TEST(WaitForReady, ReadyOnTheFirstSuccessAfterLoading)
{
    test::LoopbackServer server;
    std::atomic<int> requests = 0;
    server.server().Get("/v1/models",
        [&](httplib::Request const&, httplib::Response& res) { res.status = ++requests < 4 ? 503 : 200; });
    server.start();
    EXPECT_TRUE(wait_for_ready("127.0.0.1", uint16_t(server.port()), 30, quick_waits()));
    EXPECT_EQ(requests, 4);
}

TEST(WaitForReady, GivesUpAfterTheAttempts)
{
    // Attempts are counted where they are made: a probe that a starved machine lets run out
    // of time is still an attempt, though the server never answered it.
    test::LoopbackServer server;
    std::atomic<int> requests = 0;
    server.server().Get("/v1/models", [&](httplib::Request const&, httplib::Response& res) {
        ++requests;
        res.status = 404;
    });
    server.start();
    int attempts = 0;
    auto waits = quick_waits();
    waits.before_probe = [&] { ++attempts; };
    EXPECT_FALSE(wait_for_ready("127.0.0.1", uint16_t(server.port()), 5, waits));
    EXPECT_EQ(attempts, 5);
    EXPECT_GE(requests, 1) << "the probes reach the server";
    EXPECT_LE(requests, 5);
    EXPECT_FALSE(wait_for_ready("127.0.0.1", uint16_t(server.port()), 0, waits));
    EXPECT_EQ(attempts, 5) << "no attempt with 0 attempts";
}

TEST(WaitForReady, ASlowAnswerCountsAsAFailedAttempt)
{
    // The first answer is held until the probe after it has arrived: only the probe's own
    // time-out can end the first attempt.
    test::Gate second_probe;
    test::LoopbackServer server;
    std::atomic<int> requests = 0;
    server.server().Get("/v1/models", [&](httplib::Request const&, httplib::Response& res) {
        if (++requests == 1)
            second_probe.wait();
        else
            second_probe.open();
        res.status = 200;
    });
    server.start();
    auto waits = quick_waits();
    waits.probe_timeout = 2s;
    EXPECT_TRUE(wait_for_ready("127.0.0.1", uint16_t(server.port()), 3, waits));
    EXPECT_EQ(requests, 2);
    second_probe.open();
}

TEST(WaitForReady, StopsWhenTheServerIsGone)
{
    int asked = 0;
    auto waits = quick_waits();
    waits.attempt_interval = 100ms; // all 1000 attempts would take minutes
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_for_ready("127.0.0.1", 9, 1000, waits, [&] { return ++asked > 2; }));
    EXPECT_EQ(asked, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(ServedContextSize, TakesTheSlotsContextFromTheModelList)
{
    struct Case {
        char const* body;
        std::optional<uint32_t> size;
    } const cases[] = {
        { R"({"object":"list","data":[{"id":"m","meta":{"n_ctx":1024,"n_ctx_train":1024}}]})", 1024 },
        { R"({"data":[{"meta":{"n_ctx":4294967295}}]})", 4294967295u },
        { R"({"object":"list","data":[{"id":"m","object":"model"}]})", std::nullopt },
        { R"({"data":[]})", std::nullopt },
        { R"({"data":[{"meta":{"n_ctx":0}}]})", std::nullopt },
        { R"({"data":[{"meta":{"n_ctx":-1}}]})", std::nullopt },
        { R"({"data":[{"meta":{"n_ctx":4294967296}}]})", std::nullopt },
        { R"({"data":[{"meta":{"n_ctx":"512"}}]})", std::nullopt },
        { R"({"data":{"meta":{"n_ctx":512}}})", std::nullopt },
        { "not json", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(served_context_size(c.body), c.size) << c.body;
}

// The messages name the wait that ran out; the shipped waits give "30 seconds" and "30s".
TEST(ReadyWait, IsNamedInWordsAndInShort)
{
    struct Case {
        uint32_t attempts;
        std::chrono::milliseconds interval;
        char const* words;
        char const* in_short;
    };
    RuntimeWaits shipped;
    for (auto const& c : { Case { shipped.ready_attempts, shipped.attempt_interval, "30 seconds", "30s" },
             Case { 1, 1000ms, "1 second", "1s" }, Case { 10, 5ms, "50 milliseconds", "50ms" },
             Case { 3, 500ms, "1500 milliseconds", "1500ms" }, Case { 1, 1ms, "1 millisecond", "1ms" } }) {
        RuntimeWaits waits;
        waits.ready_attempts = c.attempts;
        waits.attempt_interval = c.interval;
        EXPECT_EQ(wait_in_words(ready_wait(waits)), c.words) << c.attempts << " x " << c.interval.count() << " ms";
        EXPECT_EQ(wait_in_short(ready_wait(waits)), c.in_short) << c.attempts << " x " << c.interval.count() << " ms";
    }
}
