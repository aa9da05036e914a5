#pragma once

#include "db/records/session_info.hpp"
#include "errors/result.hpp"
#include "util/clock.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace tavrel {

class CloudClient;
class DatabaseHandle;

// The reply of a sign-in.
struct SignInResult {
    SessionInfo session;
    bool phone_verified = false;

    nlohmann::ordered_json to_json() const;
};

// The session's expiry is the clock's time when the service's reply is in, plus the lifetime
// the reply gives.

// Online: signs in at the cloud service and stores the session, the offline credential and
// the reported plan. Offline: hands back the stored session of the typed address when the
// password matches the credential of the last online sign-in.
Result<SignInResult> sign_in(CloudClient& cloud, DatabaseHandle& db, UtcClock const& clock, std::string const& email,
    std::string const& password);

// Creates the account at the cloud service and stores its session.
Result<SessionInfo> sign_up(CloudClient& cloud, DatabaseHandle& db, UtcClock const& clock, std::string const& email,
    std::string const& password, std::optional<std::string> const& display_name);

// Trades the refresh token for new tokens and stores them in the session; the session as stored afterwards.
Result<SessionInfo> refresh_session(CloudClient& cloud, DatabaseHandle& db, UtcClock const& clock,
    std::string const& refresh_token);

// Deletes the stored session; the device identifier and the caches stay.
Result<void> sign_out(DatabaseHandle& db);

// Relays of the e-mail and phone verification codes; nothing is stored.
Result<void> verify_email(CloudClient& cloud, std::string const& email, std::string const& code);
Result<void> resend_verification(CloudClient& cloud, std::string const& email);
Result<void> send_phone_code(CloudClient& cloud, std::string const& email, std::string const& phone);
Result<void> verify_phone(CloudClient& cloud, std::string const& email, std::string const& phone,
    std::string const& code);

// The number of Unicode code points of a UTF-8 text.
std::size_t code_point_count(std::string const& text);

}
