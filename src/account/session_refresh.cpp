#include "account/account_operations.hpp"

#include "account/account_protocol.hpp"
#include "account/device_id.hpp"
#include "account/expiry.hpp"
#include "db/session_records.hpp"
#include "state/app_state.hpp"

namespace tavrel {

Result<SessionInfo> refresh_session(AppState& state, std::string const& refresh_token)
{
    if (refresh_token.empty())
        return fail(AppError::auth("Refresh token is required."));
    auto device_id = TRY(get_or_create_device_id(*state.db));
    if (!state.cloud_client.is_online())
        return fail(AppError::auth("Cannot refresh session while offline."));
    auto reply = TRY(cloud::refresh(state.cloud_client, refresh_token, device_id));
    auto expires_at = TRY(expiry_after(reply.tokens.expires_in));
    TRY(update_session_tokens(*state.db, reply.tokens.access, reply.tokens.refresh, expires_at));
    return load_session(*state.db);
}

Result<void> sign_out(AppState& state)
{
    return delete_session(*state.db);
}

}
