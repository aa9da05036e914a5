/*
 * Trades a refresh token for new tokens at the cloud service and stores them in the session, while
 * sign-out deletes the local session without a cloud call.
 */
#include "account/account_operations.hpp"

#include "account/account_protocol.hpp"
#include "account/device_id.hpp"
#include "account/expiry.hpp"
#include "core/cloud_client.hpp"
#include "db/database.hpp"
#include "db/session_records.hpp"

namespace tavrel {

Result<SessionInfo> refresh_session(CloudClient& cloud, DatabaseHandle& db, UtcClock const& clock,
    std::string const& refresh_token)
{
    if (refresh_token.empty())
        return fail(AppError::auth("Refresh token is required."));
    auto device_id = TRY(get_or_create_device_id(db));
    if (!cloud.is_online())
        return fail(AppError::auth("Cannot refresh session while offline."));
    auto reply = TRY(cloud::refresh(cloud, refresh_token, device_id));
    auto expires_at = TRY(expiry_after(clock(), reply.tokens.expires_in));
    TRY(update_session_tokens(db, reply.tokens.access, reply.tokens.refresh, expires_at));
    // The token update carries no user fields, so the full session is read back from the database.
    return load_session(db);
}

Result<void> sign_out(DatabaseHandle& db)
{
    return delete_session(db);
}

}
