#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace tavrel {

// The signed-in session, with its tokens in the clear (they are stored protected).
struct SessionInfo {
    std::string user_id;
    std::string email;
    std::optional<std::string> display_name;
    std::optional<std::string> phone;
    std::string token;
    std::string refresh_token;
    std::string expires_at;

    bool operator==(SessionInfo const&) const = default;
};

// userId, email, displayName, phone, token, refreshToken, expiresAt; absent optionals as null.
void to_json(nlohmann::ordered_json&, SessionInfo const&);

}
