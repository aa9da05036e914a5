#include "chat/outside_json.hpp"

namespace tavrel {

tl::expected<nlohmann::json, std::string> read_peer_json(std::string_view text)
{
    try {
        return nlohmann::json::parse(text);
    } catch (nlohmann::json::exception const& e) {
        return tl::unexpected(std::string(e.what()));
    }
}

}
