#pragma once

#include "core/cloud_client.hpp"
#include "errors/result.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tavrel::cloud {

// How a refusal (a status outside 200-299) becomes the error text.
enum class RefusalRule {
    Message, // the string member `message` of a JSON object body, else the fixed text
    Fixed,   // the fixed text; the body is not read
};

// One kind of POST exchange with the cloud service.
struct Exchange {
    std::string_view path;
    std::string_view failure_prefix; // before the client's text when no reply arrives
    RefusalRule rule;
    std::string_view fixed_text;
};

inline constexpr Exchange sign_up_exchange { "/v1/auth/sign-up", "Sign up failed: ", RefusalRule::Message,
    "Sign up failed. Please try again." };
inline constexpr Exchange sign_in_exchange { "/v1/auth/sign-in", "Sign in failed: ", RefusalRule::Message,
    "Invalid email or password" };
inline constexpr Exchange refresh_exchange { "/v1/auth/refresh", "Token refresh failed: ", RefusalRule::Fixed,
    "Token expired or revoked" };
inline constexpr Exchange verify_email_exchange { "/v1/auth/verify-email",
    "Verification failed: ", RefusalRule::Message, "Verification failed" };
inline constexpr Exchange verify_phone_exchange { "/v1/auth/verify-phone",
    "Verification failed: ", RefusalRule::Message, "Verification failed" };
inline constexpr Exchange send_phone_code_exchange { "/v1/auth/send-phone-code",
    "Failed to send SMS: ", RefusalRule::Message, "Failed to send SMS" };
inline constexpr Exchange resend_code_exchange { "/v1/auth/resend-code", "Resend failed: ", RefusalRule::Fixed,
    "Failed to resend verification code." };

// The client's description of an exchange that got no usable reply; a reply over the
// size cap is named as such.
std::string send_failure_text(HttpError const&, std::string const& url);
// The client's description of a body that cannot be read or decoded.
inline constexpr std::string_view decode_failure_text = "error decoding response body";
// AuthError "Invalid response: error decoding response body".
AppError invalid_auth_reply();

// The string member `message` of a JSON object body, also when empty; nullopt otherwise.
std::optional<std::string> message_member(std::string_view body);
std::string refusal_text(RefusalRule rule, std::string_view body, std::string_view fixed_text);

// POSTs the body as compact JSON with Content-Type application/json and Accept */*.
// Gives the 2xx reply; no reply is NetworkError (prefix and client text), a refusal
// AuthError under the exchange's rule.
Result<HttpResponse> post(CloudClient const& client, Exchange const& exchange, nlohmann::ordered_json const& body);

}
