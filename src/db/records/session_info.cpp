#include "db/records/session_info.hpp"

#include "db/records/json_helpers.hpp"

namespace tavrel {

void to_json(nlohmann::ordered_json& j, SessionInfo const& s)
{
    j = nlohmann::ordered_json::object();
    j["userId"] = s.user_id;
    j["email"] = s.email;
    j["displayName"] = text_or_null(s.display_name);
    j["phone"] = text_or_null(s.phone);
    j["token"] = s.token;
    j["refreshToken"] = s.refresh_token;
    j["expiresAt"] = s.expires_at;
}

}
