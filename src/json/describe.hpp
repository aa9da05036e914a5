#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace tavrel::json_text {

// How a value is named in "invalid type: …, expected …" messages:
// null, boolean `true`, integer `42`, floating point `1.5`, string "x", sequence, map.
std::string unexpected_description(nlohmann::json const& value);
std::string unexpected_description(nlohmann::ordered_json const& value);

// Whether arrays and objects nest more than `levels` deep in a tree. Iterative, so it can
// look at a tree that a recursive walk could not.
bool nested_deeper_than(nlohmann::ordered_json const& value, int levels);

// "invalid type: {unexpected}, expected {expected}"
std::string invalid_type_message(nlohmann::json const& value, std::string_view expected);

// Shortest text that reads back as the same double, always with a decimal point or an
// exponent: 4.0, 2.5, 1e20, 1.8446744073709552e19, 0.001, -0.0.
std::string format_float(double value);

// The text in double quotes, with quotes, backslashes and unprintable characters escaped:
// "a\"b", "tab\t", "\u{7f}".
std::string quote_for_message(std::string_view text);

}
