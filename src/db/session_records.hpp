#pragma once

#include "db/credential_records.hpp"
#include "db/database.hpp"
#include "db/records/session_info.hpp"

#include <optional>
#include <string>

namespace tavrel {

// Operations on the one session row (id 1) of user_session; each is one with_db call. The
// token and refresh token are stored protected (db/token_protection.hpp) and every reader
// restores them. A row whose tokens cannot be restored (session.key lost or damaged, or a
// row that does not open under it) reads as no session and is removed: the user is signed
// out, and the next save makes a new key.

// No row: Database "Query returned no rows".
Result<SessionInfo> load_session(DatabaseHandle&);
Result<std::optional<SessionInfo>> find_session(DatabaseHandle&);
// Exact, case-sensitive comparison.
Result<std::optional<SessionInfo>> find_session_by_email(DatabaseHandle&, std::string const& email);
Result<std::optional<std::string>> find_session_token(DatabaseHandle&);

// Without a row nothing changes and the call succeeds.
Result<void> update_session_tokens(DatabaseHandle&, std::string const& token, std::string const& refresh_token,
    std::string const& expires_at);

// Replace the row as a whole; absent optionals are stored as NULL. The sign-up form leaves
// phone at its default, the empty text.
Result<void> save_session(DatabaseHandle&, std::string const& user_id, std::string const& email,
    std::optional<std::string> const& display_name, std::optional<std::string> const& phone, std::string const& token,
    std::string const& refresh_token, std::string const& expires_at);
Result<void> save_signup_session(DatabaseHandle&, std::string const& user_id, std::string const& email,
    std::optional<std::string> const& display_name, std::string const& token, std::string const& refresh_token,
    std::string const& expires_at);

Result<void> delete_session(DatabaseHandle&);

// Everything a successful online sign-in stores, in one transaction: the session (as
// save_session), the offline credential and, when the service reported one, the user's plan.
struct SignInPlan {
    std::string plan;
    std::string status;
};
Result<void> save_sign_in(DatabaseHandle&, SessionInfo const&, OfflineCredential const&,
    std::optional<SignInPlan> const&);

}
