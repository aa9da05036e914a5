/*
 * Writes a session as a JSON object whose keys come out in the order assigned, since ordered_json
 * keeps insertion order.
 */
#include "db/records/session_info.hpp"

#include "util/json_or_null.hpp"

namespace tavrel {

void to_json(nlohmann::ordered_json& j, SessionInfo const& s)
{
    j = nlohmann::ordered_json::object();
    j["userId"] = s.user_id;
    j["email"] = s.email;
    j["displayName"] = or_null(s.display_name);
    j["phone"] = or_null(s.phone);
    j["token"] = s.token;
    j["refreshToken"] = s.refresh_token;
    j["expiresAt"] = s.expires_at;
}

}
