#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tavrel {

using SystemTime = std::chrono::system_clock::time_point;

// The program's one UTC clock. Tests replace it with set_clock_for_testing.
SystemTime now_utc();
void set_clock_for_testing(std::function<SystemTime()> clock); // empty function restores the real clock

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
