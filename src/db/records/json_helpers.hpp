/*
 * Turns an absent string into JSON null; a present but empty one stays "".
 */
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tavrel {

inline nlohmann::ordered_json text_or_null(std::optional<std::string> const& text)
{
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}
