#pragma once

#include "account/account_replies.hpp"
#include "core/cloud_client.hpp"
#include "errors/result.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace tavrel::cloud {

inline constexpr char const* sign_in_platform = "linux";

// Request bodies: compact JSON, members in ascending byte order of their names, values as given.
nlohmann::ordered_json sign_up_body(std::string const& email, std::string const& password,
    std::optional<std::string> const& display_name);
nlohmann::ordered_json sign_in_body(std::string const& email, std::string const& password,
    std::string const& device_id);
nlohmann::ordered_json refresh_body(std::string const& refresh_token, std::string const& device_id);

// The account exchanges, each one POST to the client's base URL with its time-out. No
// reply is NetworkError with the exchange's prefix; a refusal is AuthError by the
// exchange's rule; an unreadable 2xx reply is AuthError "Invalid response: ...".
Result<SignUpResponse> sign_up(CloudClient const& client, std::string const& email, std::string const& password,
    std::optional<std::string> const& display_name);
Result<SignInResponse> sign_in(CloudClient const& client, std::string const& email, std::string const& password,
    std::string const& device_id);
Result<RefreshResponse> refresh(CloudClient const& client, std::string const& refresh_token,
    std::string const& device_id);

// The verification exchanges succeed on any 2xx reply without reading its body.
Result<void> verify_email(CloudClient const& client, std::string const& email, std::string const& code);
Result<void> verify_phone(CloudClient const& client, std::string const& email, std::string const& phone,
    std::string const& code);
Result<void> send_phone_code(CloudClient const& client, std::string const& email, std::string const& phone);
Result<void> resend_code(CloudClient const& client, std::string const& email);

}
