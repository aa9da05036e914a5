/*
 * Creates an account at the cloud service and stores the resulting session locally. Empty fields,
 * a short password and a missing connection are refused in that order, before a request is sent.
 */
#include "account/account_operations.hpp"

#include "account/account_protocol.hpp"
#include "account/expiry.hpp"
#include "core/cloud_client.hpp"
#include "db/database.hpp"
#include "db/session_records.hpp"

namespace tavrel {

// Counts UTF-8 code points by skipping continuation bytes, which have the form 10xxxxxx. For "é",
// bytes C3 A9, C3 & C0 is C0 and counts, while A9 & C0 is 80 and does not, which gives 1.
std::size_t code_point_count(std::string const& text)
{
    std::size_t count = 0;
    for (unsigned char byte : text)
        count += (byte & 0xC0) != 0x80;
    return count;
}

Result<SessionInfo> sign_up(CloudClient& cloud, DatabaseHandle& db, UtcClock const& clock, std::string const& email,
    std::string const& password, std::optional<std::string> const& display_name)
{
    if (email.empty() || password.empty())
        return fail(AppError::auth("Email and password are required."));
    if (code_point_count(password) < 8)
        return fail(AppError::auth("Password must be at least 8 characters."));
    if (!cloud.is_online())
        return fail(AppError::network("Internet connection required to create an account."));
    auto reply = TRY(cloud::sign_up(cloud, email, password, display_name));
    auto expires_at = TRY(expiry_after(clock(), reply.tokens.expires_in));
    // Email and display name are the caller's values, and the phone starts out empty.
    SessionInfo session { reply.user.id, email, display_name, std::nullopt, reply.tokens.access, reply.tokens.refresh,
        expires_at };
    TRY(save_signup_session(db, session.user_id, session.email, session.display_name, session.token,
        session.refresh_token, session.expires_at));
    return session;
}

}
