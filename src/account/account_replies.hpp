#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::cloud {

// The account as the cloud service describes it.
struct CloudUser {
    std::string id;
    std::string email;
    std::optional<std::string> display_name;
    std::optional<std::string> phone;
};

// The credentials of a session; expires_in counts seconds from the moment the reply is processed.
struct CloudTokens {
    std::string access;
    std::string refresh;
    std::uint64_t expires_in = 0;
};

struct SignUpResponse {
    CloudUser user;
    CloudTokens tokens;
};

struct SignInResponse {
    CloudUser user;
    CloudTokens tokens;
    nlohmann::json subscription; // null when absent
    bool phone_verified = false; // absent and null read as false
};

struct RefreshResponse {
    CloudTokens tokens;
};

// Strict readers of the reply bodies: one JSON object document, members in any order,
// unknown members ignored, every listed member of its exact type; nullopt when invalid.
std::optional<SignUpResponse> read_sign_up_response(std::string_view body);
std::optional<SignInResponse> read_sign_in_response(std::string_view body);
std::optional<RefreshResponse> read_refresh_response(std::string_view body);

}
