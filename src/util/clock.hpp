#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace tavrel {

using SystemTime = std::chrono::system_clock::time_point;

// Where the program reads the current UTC time for what it does and stores: usage days and
// months, session expiries, message, installation and start times, the system check.
// Default-constructed it reads the system clock; a test hands in a source of its own.
class UtcClock {
public:
    UtcClock() = default;
    explicit UtcClock(std::function<SystemTime()> source)
        : m_source(std::move(source))
    {
    }

    SystemTime operator()() const { return m_source ? m_source() : std::chrono::system_clock::now(); }

private:
    std::function<SystemTime()> m_source;
};

// RFC 3339 with a numeric zero offset: "2026-12-16T05:31:48.123456789+00:00"; the
// fraction is written only when non-zero, with as many digits as it needs (3, 6 or 9).
std::string rfc3339(SystemTime);
// The same for seconds since 1970 plus nanoseconds, reaching past the time_point's range
// (year 2262); years are written with four digits, so callers keep to 0000-9999.
std::string rfc3339(std::int64_t unix_seconds, std::uint32_t nanos);
// "%Y-%m-%d" and "%Y-%m" in UTC.
std::string utc_day(SystemTime);
std::string utc_month(SystemTime);

}
