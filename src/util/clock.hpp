#pragma once

#include <chrono>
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
// "%Y-%m-%d" and "%Y-%m" in UTC.
std::string utc_day(SystemTime);
std::string utc_month(SystemTime);

}
