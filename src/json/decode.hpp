#pragma once

#include "json/value.hpp"

#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace tavrel::json_text {

// read_into(value, target): reads `value` by the target's type.
//   std::string, bool, uint16_t, uint32_t, uint64_t, int64_t, double, Tree (any value),
//   std::optional<T> (null is nothing), std::vector<T> ("a sequence"),
//   std::map / std::unordered_map<std::string, T> ("a map"; a repeated key keeps its last value),
//   and any type with `ReadResult<void> read_json(json_text::Value&, T&)` found by argument lookup.
// clang-format off
inline ReadResult<void> read_into(Value& v, std::string& out) { out = TRY(v.read_string()); return {}; }
inline ReadResult<void> read_into(Value& v, bool& out) { out = TRY(v.read_bool()); return {}; }
inline ReadResult<void> read_into(Value& v, uint16_t& out) { out = TRY(v.read_u16()); return {}; }
inline ReadResult<void> read_into(Value& v, uint32_t& out) { out = TRY(v.read_u32()); return {}; }
inline ReadResult<void> read_into(Value& v, uint64_t& out) { out = TRY(v.read_u64()); return {}; }
inline ReadResult<void> read_into(Value& v, int64_t& out) { out = TRY(v.read_i64()); return {}; }
inline ReadResult<void> read_into(Value& v, double& out) { out = TRY(v.read_f64()); return {}; }
inline ReadResult<void> read_into(Value& v, Tree& out) { out = TRY(v.read_any()); return {}; }
inline ReadResult<void> read_into(Value& v, OrderedTree& out) { out = TRY(v.read_any_ordered()); return {}; }

template<typename T>
ReadResult<void> read_into(Value& v, T& out)
    requires requires { read_json(v, out); }
{
    return read_json(v, out);
}
// clang-format on

template<typename T>
ReadResult<void> read_into(Value& v, std::optional<T>& out)
{
    if (TRY(v.take_null())) {
        out.reset();
        return {};
    }
    T inner {};
    TRY(read_into(v, inner));
    out = std::move(inner);
    return {};
}

template<typename T>
ReadResult<void> read_into(Value& v, std::vector<T>& out)
{
    std::vector<T> list;
    TRY(v.read_array([&](Value& element) -> ReadResult<void> {
        T item {};
        TRY(read_into(element, item));
        list.push_back(std::move(item));
        return {};
    }));
    out = std::move(list);
    return {};
}

template<typename Map>
ReadResult<void> read_map_into(Value& v, Map& out)
{
    Map map;
    TRY(v.read_map([&](std::string key, Value& value) -> ReadResult<void> {
        typename Map::mapped_type item {};
        TRY(read_into(value, item));
        map.insert_or_assign(std::move(key), std::move(item));
        return {};
    }));
    out = std::move(map);
    return {};
}

template<typename T>
ReadResult<void> read_into(Value& v, std::map<std::string, T>& out)
{
    return read_map_into(v, out);
}
template<typename T>
ReadResult<void> read_into(Value& v, std::unordered_map<std::string, T>& out)
{
    return read_map_into(v, out);
}

// A value of type T read by read_into.
template<typename T>
ReadResult<T> read_as(Value& v)
{
    T out {};
    TRY(read_into(v, out));
    return out;
}

namespace detail {
template<typename T>
struct is_optional : std::false_type {
};
template<typename T>
struct is_optional<std::optional<T>> : std::true_type {
};

template<typename T, typename Reader>
Field bind(std::string_view key, Presence presence, T& target, Reader reader)
{
    return Field { key, presence, [&target, reader](Value& v) -> ReadResult<void> {
                      target = TRY(reader(v));
                      return {};
                  } };
}
}

// A field without a default: a missing key is "missing field `key`" (an optional target
// simply stays empty in the keyed form), a missing element is an "invalid length" error.
template<typename T>
Field field(std::string_view key, T& target)
{
    auto presence = detail::is_optional<T>::value ? Presence::OptionalKey : Presence::Required;
    return Field { key, presence, [&target](Value& v) { return read_into(v, target); } };
}
// The same with a reader of the caller's own: `ReadResult<T>(Value&)`.
template<typename T, typename Reader>
Field field(std::string_view key, T& target, Reader reader)
{
    return detail::bind(key, detail::is_optional<T>::value ? Presence::OptionalKey : Presence::Required, target,
        reader);
}

// A field with a default: when its key or element is missing the target keeps the value
// it already holds.
template<typename T>
Field defaulted(std::string_view key, T& target)
{
    return Field { key, Presence::Defaulted, [&target](Value& v) { return read_into(v, target); } };
}
template<typename T, typename Reader>
Field defaulted(std::string_view key, T& target, Reader reader)
{
    return detail::bind(key, Presence::Defaulted, target, reader);
}

}
