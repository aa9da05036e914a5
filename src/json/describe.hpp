#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tavrel::json_text {

// How a value is named in "invalid type: …, expected …" messages:
// null, boolean `true`, integer `42`, floating point `1.5`, string "x", sequence, map.
std::string unexpected_description(nlohmann::ordered_json const& value);

}
