/*
 * Checks how a token lifetime in seconds is added to a given time and written as text, and that a
 * sum past the last second of year 9999 becomes an error.
 */
#include "account/expiry.hpp"

#include <gtest/gtest.h>

using namespace tavrel;
using namespace std::chrono;

namespace {
SystemTime at(std::int64_t unix_seconds, std::int64_t nanos = 0)
{
    return SystemTime(duration_cast<SystemTime::duration>(seconds(unix_seconds) + nanoseconds(nanos)));
}
}

TEST(Expiry, AddsTheLifetimeAndWritesTheZeroOffset)
{
    // The fraction is left out when zero and otherwise takes three, six or nine digits, the fewest
    // that lose nothing: 500000000 ns gives .500 and 1 ns gives .000000001.
    struct Case {
        std::int64_t nanos;
        std::uint64_t lifetime;
        std::string expected;
    };
    // 2026-12-16T06:00:00Z
    for (auto const& c : std::vector<Case> {
             { 0, 0, "2026-12-16T06:00:00+00:00" },
             { 0, 3600, "2026-12-16T07:00:00+00:00" },
             { 500000000, 0, "2026-12-16T06:00:00.500+00:00" },
             { 123456000, 60, "2026-12-16T06:01:00.123456+00:00" },
             { 1, 86400, "2026-12-17T06:00:00.000000001+00:00" },
         }) {
        EXPECT_EQ(expiry_after(at(1797400800, c.nanos), c.lifetime), c.expected) << c.nanos << " " << c.lifetime;
    }
}

TEST(Expiry, ReachesTheEndOfYear9999AndNoFurther)
{
    auto const now = at(1797400800);
    auto last = static_cast<std::uint64_t>(latest_unix_second - 1797400800);
    EXPECT_EQ(expiry_after(now, last), "9999-12-31T23:59:59+00:00");
    // The second value is the largest 64-bit number. An unchecked sum would wrap round to
    // 1797400799, one second before now, and pass as a valid time.
    for (std::uint64_t beyond : { last + 1, std::uint64_t(-1) }) {
        auto result = expiry_after(now, beyond);
        ASSERT_FALSE(result) << beyond;
        EXPECT_EQ(result.error().kind(), ErrorKind::AuthError);
        EXPECT_TRUE(result.error().text().starts_with("Invalid response: ")) << result.error().text();
    }
}
