/*
 * Stores and reads the signed-in session, sealing the tokens on the way in and unsealing them on
 * the way out. Writers call protect_pair first and open the database only once both tokens are
 * sealed, so a key failure leaves the stored row untouched. Readers fetch the row in one with_db
 * call and unseal it after that call has ended; when unsealing fails, a second with_db call
 * removes the row. The writers use the fixed id 1, which is what keeps the table at one session.
 */
#include "db/session_records.hpp"

#include "db/query.hpp"
#include "db/subscription_records.hpp"
#include "db/token_protection.hpp"
#include "util/log.hpp"

namespace tavrel {

namespace {

// The column order here is the index order map_session_row reads, 0 for user_id to 6 for
// expires_at. The query by email below shares that mapper, so a change to one list has to be made
// in all three places.
constexpr std::string_view SELECT_SESSION
    = "SELECT user_id, email, display_name, phone, token, refresh_token, expires_at FROM user_session WHERE id = 1";
constexpr std::string_view SELECT_SESSION_BY_EMAIL
    = "SELECT user_id, email, display_name, phone, token, refresh_token, expires_at FROM user_session WHERE email = ?1";

// The row as stored: its two tokens still in protected form.
Result<SessionInfo> map_session_row(Statement const& row)
{
    SessionInfo s;
    s.user_id = TRY(row.text(0));
    s.email = TRY(row.text(1));
    s.display_name = TRY(row.optional_text(2));
    s.phone = TRY(row.optional_text(3));
    s.token = TRY(row.text(4));
    s.refresh_token = TRY(row.text(5));
    s.expires_at = TRY(row.text(6));
    return s;
}

// Loads the key only when at least one value is in protected form; with plain values alone the key
// file is not touched and the result is an empty optional. The false asks for no new key to be
// made, since a fresh key could not open tokens sealed under an earlier one.
Result<std::optional<SessionKey>> key_for_reading(DatabaseHandle& db, std::vector<std::string_view> const& stored)
{
    for (auto value : stored)
        if (is_protected_token(value))
            return load_session_key(session_key_file(db.file()), false);
    return std::optional<SessionKey>();
}

// Restores the values in place and keeps their order, which callers rely on to tell the token from
// the refresh token. One failure fails the whole list, so a half-restored pair is not returned.
Result<std::vector<std::string>> unsealed(DatabaseHandle& db, std::vector<std::string> stored)
{
    // These views point into stored, so they may be used only until the loop below starts to
    // overwrite its strings.
    std::vector<std::string_view> views(stored.begin(), stored.end());
    auto key = TRY(key_for_reading(db, views));
    for (auto& value : stored)
        value = TRY(restore_token(key, value));
    return stored;
}

// A session whose tokens cannot be unsealed (the key is missing or damaged, or the row does
// not open under it) is a session that is not there: its row is removed, so the user is
// signed out and the next sign-in makes a new key. Only that row goes: a session saved
// meanwhile has another sealed token.
Result<std::optional<std::vector<std::string>>> unsealed_or_signed_out(DatabaseHandle& db,
    std::vector<std::string> stored)
{
    // Copied before stored is moved away, because the DELETE below compares against the sealed
    // form. The list must therefore be non-empty and start with the value of the token column.
    std::string const sealed_token = stored.front();
    auto tokens = unsealed(db, std::move(stored));
    if (tokens)
        return std::optional<std::vector<std::string>>(std::move(*tokens));
    log_warn("The stored session cannot be unsealed (" + tokens.error().message() + "); signed out");
    // If this delete itself fails, the caller gets that failure and not the empty result that
    // means signed out.
    TRY(with_db(db, [&](Connection& c) -> Result<void> {
        TRY(c.execute("DELETE FROM user_session WHERE id = 1 AND token = ?1", sealed_token));
        return {};
    }));
    return std::optional<std::vector<std::string>>();
}

// Swaps the sealed tokens of a fetched row for their restored form. No row passes straight
// through, and a row that could not be unsealed comes back as the same empty optional.
Result<std::optional<SessionInfo>> restored(DatabaseHandle& db, std::optional<SessionInfo> session)
{
    if (!session)
        return session;
    auto tokens = TRY(unsealed_or_signed_out(db, { session->token, session->refresh_token }));
    if (!tokens)
        return std::optional<SessionInfo>();
    session->token = std::move((*tokens)[0]);
    session->refresh_token = std::move((*tokens)[1]);
    return session;
}

struct ProtectedPair {
    std::string token;
    std::string refresh_token;
};

Result<ProtectedPair> protect_pair(DatabaseHandle& db, std::string const& token, std::string const& refresh_token)
{
    // The true lets the key be created when there is none yet, which is why the result is
    // dereferenced below without a check.
    auto key = TRY(load_session_key(session_key_file(db.file()), true));
    return ProtectedPair { protect_token(*key, token), protect_token(*key, refresh_token) };
}

// The sign-in form of the row, its tokens already protected.
Result<void> write_session_row(Connection& c, SessionInfo const& sealed)
{
    // With the id fixed at 1, OR REPLACE deletes the old row and inserts a new one. Columns not
    // listed do not carry over: created_at starts again from its default.
    TRY(c.execute("INSERT OR REPLACE INTO user_session (id, user_id, email, display_name, phone, token, "
                  "refresh_token, expires_at)\n"
                  "                         VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        sealed.user_id, sealed.email, sealed.display_name, sealed.phone, sealed.token, sealed.refresh_token,
        sealed.expires_at));
    return {};
}

}

// Differs from find_session in the empty case alone: a missing row, or one just removed because it
// would not unseal, becomes a failure.
Result<SessionInfo> load_session(DatabaseHandle& db)
{
    auto stored = TRY(with_db(db, [](Connection& c) { return query_first(c, SELECT_SESSION, map_session_row); }));
    auto session = TRY(restored(db, std::move(stored)));
    if (!session)
        return fail(no_rows_failure());
    return std::move(*session);
}

Result<std::optional<SessionInfo>> find_session(DatabaseHandle& db)
{
    auto stored = TRY(with_db(db, [](Connection& c) { return query_first(c, SELECT_SESSION, map_session_row); }));
    return restored(db, std::move(stored));
}

Result<std::optional<SessionInfo>> find_session_by_email(DatabaseHandle& db, std::string const& email)
{
    auto stored = TRY(
        with_db(db, [&](Connection& c) { return query_first(c, SELECT_SESSION_BY_EMAIL, map_session_row, email); }));
    return restored(db, std::move(stored));
}

Result<std::optional<std::string>> find_session_token(DatabaseHandle& db)
{
    // Only the token column is fetched and unsealed, so a refresh token that would not open goes
    // unnoticed here, while find_session would remove the row for it.
    auto stored = TRY(with_db(db,
        [](Connection& c) { return query_first(c, "SELECT token FROM user_session WHERE id = 1", first_text); }));
    if (!stored)
        return stored;
    auto tokens = TRY(unsealed_or_signed_out(db, { *stored }));
    if (!tokens)
        return std::optional<std::string>();
    return std::optional<std::string>(std::move(tokens->front()));
}

Result<void> update_session_tokens(DatabaseHandle& db, std::string const& token, std::string const& refresh_token,
    std::string const& expires_at)
{
    auto sealed = TRY(protect_pair(db, token, refresh_token));
    return with_db(db, [&](Connection& c) -> Result<void> {
        // An UPDATE and not a replace, so the user's details and created_at stay as they are.
        TRY(c.execute("UPDATE user_session SET token = ?1, refresh_token = ?2, expires_at = ?3 WHERE id = 1",
            sealed.token, sealed.refresh_token, expires_at));
        return {};
    });
}

Result<void> save_session(DatabaseHandle& db, std::string const& user_id, std::string const& email,
    std::optional<std::string> const& display_name, std::optional<std::string> const& phone, std::string const& token,
    std::string const& refresh_token, std::string const& expires_at)
{
    auto sealed = TRY(protect_pair(db, token, refresh_token));
    return with_db(db, [&](Connection& c) {
        return write_session_row(c,
            { user_id, email, display_name, phone, sealed.token, sealed.refresh_token, expires_at });
    });
}

Result<void> save_sign_in(DatabaseHandle& db, SessionInfo const& session, OfflineCredential const& credential,
    std::optional<SignInPlan> const& plan)
{
    auto sealed = TRY(protect_pair(db, session.token, session.refresh_token));
    // Works on a copy, so the caller's session keeps its tokens in the clear while the sealed ones
    // go to the row.
    SessionInfo stored = session;
    stored.token = std::move(sealed.token);
    stored.refresh_token = std::move(sealed.refresh_token);
    return with_db(db, [&](Connection& c) {
        // The writes share one transaction, so a failure in the credential or the plan also undoes
        // the new session row. Without a plan, no plan is written.
        return c.transaction([&]() -> Result<void> {
            TRY(write_session_row(c, stored));
            TRY(write_offline_credential(c, credential));
            if (plan)
                TRY(write_signin_plan(c, stored.user_id, plan->plan, plan->status));
            return {};
        });
    });
}

Result<void> save_signup_session(DatabaseHandle& db, std::string const& user_id, std::string const& email,
    std::optional<std::string> const& display_name, std::string const& token, std::string const& refresh_token,
    std::string const& expires_at)
{
    auto sealed = TRY(protect_pair(db, token, refresh_token));
    return with_db(db, [&](Connection& c) -> Result<void> {
        // phone is left out on purpose of the column list: passing an absent optional would store
        // NULL, while leaving it out stores the column's default.
        TRY(c.execute("INSERT OR REPLACE INTO user_session (id, user_id, email, display_name, token, refresh_token, "
                      "expires_at)\n"
                      "             VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6)",
            user_id, email, display_name, sealed.token, sealed.refresh_token, expires_at));
        return {};
    });
}

Result<void> delete_session(DatabaseHandle& db)
{
    return with_db(db, [](Connection& c) -> Result<void> {
        TRY(c.execute("DELETE FROM user_session WHERE id = 1"));
        // The sealed tokens also sit in older frames of the write-ahead log: with the log
        // copied back and emptied, and deleted content zeroed (secure_delete), none remains.
        TRY(c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"));
        return {};
    });
}

}
