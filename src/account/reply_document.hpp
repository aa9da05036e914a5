#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace tavrel::cloud {

// A cloud reply body read as one JSON document (white space around it allowed, nothing
// else); nullopt when it is not one.
std::optional<nlohmann::json> read_document(std::string_view body);

}
