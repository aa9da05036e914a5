#pragma once

#include "json/error.hpp"

#include <functional>
#include <string_view>

namespace tavrel::json_text {

class Value;

// What a record does when a field's key (keyed form) or element (positional form) is missing.
enum class Presence {
    Required,   // "missing field `key`" / "invalid length N, expected struct X with M elements"
    Defaulted,  // keeps the value the target already holds, in both forms
    OptionalKey // keyed form: stays empty (an optional); positional form: as Required
};

// One field of a record: its key, its presence rule and how its value is read.
// Build these with `field(...)` and `defaulted(...)` from json/decode.hpp.
struct Field {
    std::string_view key;
    Presence presence;
    std::function<ReadResult<void>(Value&)> read;
};

}
