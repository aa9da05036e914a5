/*
 * Turns points in time into UTC text through gmtime_r, which fills the caller's own struct and so
 * shares nothing between threads. The time_point form of rfc3339() splits its value into seconds
 * and nanoseconds and leaves the writing to the other form.
 */
#include "util/clock.hpp"

#include <cstdio>
#include <ctime>

namespace tavrel {

namespace {
std::tm utc_parts(SystemTime t)
{
    std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
    std::tm parts {};
    gmtime_r(&secs, &parts);
    return parts;
}
}

std::string rfc3339(SystemTime t)
{
    // Rounding down keeps the fraction non-negative before 1970: half a second before the epoch
    // becomes second -1 plus 500000000 nanoseconds.
    auto secs = std::chrono::floor<std::chrono::seconds>(t);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
    return rfc3339(secs.time_since_epoch().count(), static_cast<std::uint32_t>(nanos));
}

std::string rfc3339(std::int64_t unix_seconds, std::uint32_t nanos)
{
    std::time_t secs = static_cast<std::time_t>(unix_seconds);
    std::tm p {};
    gmtime_r(&secs, &p);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday,
        p.tm_hour, p.tm_min, p.tm_sec);
    std::string out = buf;
    if (nanos != 0) {
        char frac[32];
        // Picks the shortest width that loses nothing: 120000000 gives .120, 120000 gives .000120
        // and 1 gives .000000001.
        if (nanos % 1000000 == 0)
            std::snprintf(frac, sizeof frac, ".%03u", nanos / 1000000);
        else if (nanos % 1000 == 0)
            std::snprintf(frac, sizeof frac, ".%06u", nanos / 1000);
        else
            std::snprintf(frac, sizeof frac, ".%09u", nanos);
        out += frac;
    }
    return out + "+00:00";
}

std::string utc_day(SystemTime t)
{
    std::tm p = utc_parts(t);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday);
    return buf;
}

std::string utc_month(SystemTime t)
{
    std::tm p = utc_parts(t);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d", p.tm_year + 1900, p.tm_mon + 1);
    return buf;
}

}
