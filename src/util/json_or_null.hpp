#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace tavrel {

// A member that may be absent, as the JSON written for it: its value, or null.
template<typename T>
nlohmann::ordered_json or_null(std::optional<T> const& value)
{
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}
