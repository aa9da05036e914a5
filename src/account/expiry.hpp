#pragma once

#include "errors/result.hpp"
#include "util/clock.hpp"

#include <cstdint>
#include <string>

namespace tavrel {

// The last second the program writes as a time: 9999-12-31T23:59:59 UTC.
inline constexpr std::int64_t latest_unix_second = 253402300799;

// A time plus a token lifetime, as "2026-12-16T06:00:00+00:00" (a fraction of the second
// only when it is not zero). A time past the year 9999 is an invalid reply: AuthError
// "Invalid response: ...".
Result<std::string> expiry_after(SystemTime now, std::uint64_t seconds);

}
