/*
 * Adds a token lifetime to a time and refuses a sum past the last writable second.
 */
#include "account/expiry.hpp"

namespace tavrel {

Result<std::string> expiry_after(SystemTime now, std::uint64_t seconds)
{
    auto whole = std::chrono::floor<std::chrono::seconds>(now);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - whole).count();
    std::int64_t start = whole.time_since_epoch().count();
    // Compares with the seconds left instead of adding first, which could overflow. The first test
    // keeps that difference from going negative before the unsigned cast.
    if (start > latest_unix_second || seconds > static_cast<std::uint64_t>(latest_unix_second - start))
        return fail(AppError::auth("Invalid response: expiresIn leads past the year 9999"));
    return rfc3339(start + static_cast<std::int64_t>(seconds), static_cast<std::uint32_t>(nanos));
}

}
