#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tavrel::cloud {

// Looks into free-form answers (already read by the strict reader) whose parts are used
// only when they have the expected type.
using Json = nlohmann::json;

inline Json const* member(Json const& object, std::string_view key)
{
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The string member `key` of an object value, nullopt for any other shape.
inline std::optional<std::string> text_member(Json const& value, std::string_view key)
{
    if (!value.is_object())
        return std::nullopt;
    Json const* found = member(value, key);
    if (!found || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

}
