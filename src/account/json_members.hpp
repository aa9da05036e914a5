#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::cloud {

// Typed reads of one member of a JSON object, for the strict reply records: each returns
// false when the member is missing (where it is required) or has another JSON type.
using Json = nlohmann::json;

inline Json const* member(Json const& object, std::string_view key)
{
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

inline bool read_text(Json const& object, std::string_view key, std::string& out)
{
    Json const* value = member(object, key);
    if (!value || !value->is_string())
        return false;
    out = value->get<std::string>();
    return true;
}

// Absent and null are none.
inline bool read_optional_text(Json const& object, std::string_view key, std::optional<std::string>& out)
{
    Json const* value = member(object, key);
    if (!value || value->is_null()) {
        out.reset();
        return true;
    }
    if (!value->is_string())
        return false;
    out = value->get<std::string>();
    return true;
}

// A JSON integer from 0 to max, written without fraction or exponent.
inline bool is_unsigned_up_to(Json const& value, std::uint64_t max)
{
    return value.is_number_unsigned() && value.get<std::uint64_t>() <= max;
}

inline bool read_unsigned(Json const& object, std::string_view key, std::uint64_t& out,
    std::uint64_t max = std::numeric_limits<std::uint64_t>::max())
{
    Json const* value = member(object, key);
    if (!value || !is_unsigned_up_to(*value, max))
        return false;
    out = value->get<std::uint64_t>();
    return true;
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
