/*
 * Signs a user in at the cloud service when online, and against data kept by an earlier online
 * sign-in when not. The online path stores the session, a password verifier and the plan if one
 * was reported. The offline path succeeds only if it finds that session and a verifier for the
 * same email.
 */
#include "account/account_operations.hpp"

#include "account/account_protocol.hpp"
#include "account/device_id.hpp"
#include "account/expiry.hpp"
#include "account/json_members.hpp"
#include "account/offline_credential.hpp"
#include "core/cloud_client.hpp"
#include "db/credential_records.hpp"
#include "db/database.hpp"
#include "db/session_records.hpp"

namespace tavrel {

namespace {

constexpr char const* first_time_online = "No internet connection. Sign in requires internet for the first time.";
constexpr char const* wrong_password = "Invalid email or password";

Result<SignInResult> sign_in_offline(DatabaseHandle& db, std::string const& email, std::string const& password)
{
    auto session = TRY(find_session_by_email(db, email));
    if (!session)
        return fail(AppError::auth(first_time_online));
    // The credential is looked up without an email, so its own email is compared below; otherwise
    // the password could be tested against another account's verifier.
    auto credential = TRY(find_offline_credential(db));
    if (!credential || credential->email != email)
        return fail(AppError::auth(first_time_online));
    if (!password_matches(credential->verifier, password))
        return fail(AppError::auth(wrong_password));
    // No reply exists here to take the phone state from, so phone_verified is set to true.
    return SignInResult { std::move(*session), true };
}

// The plan the service reported, when it names both a plan and a status.
std::optional<SignInPlan> reported_plan(nlohmann::json const& subscription)
{
    auto plan = cloud::text_member(subscription, "planId");
    auto status = cloud::text_member(subscription, "status");
    if (!plan || !status)
        return std::nullopt;
    return SignInPlan { *plan, *status };
}

Result<SignInResult> sign_in_online(CloudClient& cloud, DatabaseHandle& db, UtcClock const& clock,
    std::string const& email, std::string const& password, std::string const& device_id)
{
    auto reply = TRY(cloud::sign_in(cloud, email, password, device_id));
    auto expires_at = TRY(expiry_after(clock(), reply.tokens.expires_in));
    // The email is the one the caller passed, not one from the reply. The same text goes into the
    // credential, and sign_in_offline later compares it exactly.
    SessionInfo session { reply.user.id, email, reply.user.display_name, reply.user.phone, reply.tokens.access,
        reply.tokens.refresh, expires_at };
    // The verifier is made before save_sign_in, so a failure here returns with neither session nor
    // credential saved.
    auto verifier = TRY(make_password_verifier(password));
    TRY(save_sign_in(db, session, { email, verifier }, reported_plan(reply.subscription)));
    return SignInResult { std::move(session), reply.phone_verified };
}

}

nlohmann::ordered_json SignInResult::to_json() const
{
    return { { "session", session }, { "phoneVerified", phone_verified } };
}

Result<SignInResult> sign_in(CloudClient& cloud, DatabaseHandle& db, UtcClock const& clock, std::string const& email,
    std::string const& password)
{
    if (email.empty() || password.empty())
        return fail(AppError::auth("Email and password are required."));
    // This runs before the online check, so a failure to get the device id also ends an offline
    // sign-in.
    auto device_id = TRY(get_or_create_device_id(db));
    if (!cloud.is_online())
        return sign_in_offline(db, email, password);
    return sign_in_online(cloud, db, clock, email, password, device_id);
}

}
