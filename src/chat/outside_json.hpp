#pragma once

#include "errors/expected.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tavrel {

// Reads JSON text that came from a peer; the error is the reader's description.
tl::expected<nlohmann::json, std::string> read_peer_json(std::string_view text);

}
