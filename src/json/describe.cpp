/*
 * Words JSON values for error messages and measures how deeply a tree nests. Both
 * unexpected_description overloads go through one template, which sends floats to format_float and
 * strings to quote_for_message, so numbers and text look the same in every message.
 * quote_for_message asks needs_escape, backed by ICU, which characters would not show as
 * themselves.
 */
#include "json/describe.hpp"

#include "util/icu_functions.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include <unicode/utf8.h>

namespace tavrel::json_text {

namespace {

template<typename TreeT>
std::string describe(TreeT const& value)
{
    using Type = nlohmann::json::value_t;
    // All nlohmann-json specialisations share one value_t, so the switch serves sorted and ordered
    // trees alike. Unsigned has its own case because 18446744073709551615 does not fit int64_t.
    switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return std::string("boolean `") + (value.template get<bool>() ? "true" : "false") + "`";
    case Type::number_integer: return "integer `" + std::to_string(value.template get<int64_t>()) + "`";
    case Type::number_unsigned: return "integer `" + std::to_string(value.template get<uint64_t>()) + "`";
    case Type::number_float: return "floating point `" + format_float(value.template get<double>()) + "`";
    case Type::string: return "string " + quote_for_message(value.template get_ref<std::string const&>());
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary: return "byte array";
    case Type::discarded: return "value";
    }
    return "value";
}

}

std::string unexpected_description(nlohmann::json const& value)
{
    return describe(value);
}
std::string unexpected_description(nlohmann::ordered_json const& value)
{
    return describe(value);
}

std::string invalid_type_message(nlohmann::json const& value, std::string_view expected)
{
    return "invalid type: " + unexpected_description(value) + ", expected " + std::string(expected);
}

std::string format_float(double value)
{
    // signbit rather than a comparison, because -0.0 < 0 is false and the sign would be lost.
    std::string sign = std::signbit(value) ? "-" : "";
    if (value == 0)
        return sign + "0.0";
    // Shortest round-trip digits in scientific form: d[.ddd]e±XX.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::abs(value), std::chars_format::scientific);
    if (ec != std::errc())
        return sign + "0.0";
    std::string_view sci(buf, static_cast<size_t>(end - buf));
    auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.')
            digits += c;
    // strtol takes the plus sign that to_chars writes, as in e+19, and the copy supplies the
    // terminating zero that buf lacks.
    long exponent = std::strtol(std::string(sci.substr(e + 1)).c_str(), nullptr, 10);
    long length = static_cast<long>(digits.size());
    long kk = exponent + 1; // 10^(kk-1) <= value < 10^kk
    // k is how many zeros the digits lack to reach the units: 4 gives kk 1, k 0 and "4.0"; 2.5
    // gives digits 25, kk 1, k -1.
    long k = kk - length;
    std::string out;
    // 1e15 has kk 16 and is written out in full; 1e16 has kk 17 and stays scientific.
    if (k >= 0 && kk <= 16) {
        out = digits + std::string(static_cast<size_t>(k), '0') + ".0";
    } else if (kk > 0 && kk <= 16) {
        out = digits.substr(0, static_cast<size_t>(kk)) + "." + digits.substr(static_cast<size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // 0.001 has the digit 1 and kk -2, so two zeros go in before it; 1e-6 has kk -5 and stays
        // scientific.
        out = "0." + std::string(static_cast<size_t>(-kk), '0') + digits;
    } else if (length == 1) {
        out = digits + "e" + std::to_string(kk - 1);
    } else {
        out = digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
    }
    return sign + out;
}

namespace {

bool needs_escape(UChar32 c)
{
    if (c >= ' ' && c <= '~') // printable ASCII, ICU not needed
        return false;
    if (icu().u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND))
        return true;
    switch (icu().u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR: return true;
    default: return false;
    }
}

}

std::string quote_for_message(std::string_view text)
{
    std::string out = "\"";
    size_t i = 0;
    while (i < text.size()) {
        size_t start = i;
        UChar32 c;
        // U8_NEXT moves i past the character and sets c negative on ill-formed bytes; start keeps
        // where they began.
        U8_NEXT(reinterpret_cast<uint8_t const*>(text.data()), i, text.size(), c);
        // continue goes on with the outer loop, so these never reach needs_escape, which would let
        // a quote or backslash through.
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case 0: out += "\\0"; continue;
        default: break;
        }
        if (c < 0) {
            out += "\\u{fffd}";
        } else if (needs_escape(c)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
            out += buf;
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out + "\"";
}

bool nested_deeper_than(nlohmann::ordered_json const& value, int levels)
{
    // Each container waits on the stack with its depth.
    std::vector<std::pair<nlohmann::ordered_json const*, int>> pending { { &value, 1 } };
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        // The root counts as depth 1, so [[]] is deeper than 1 level but not deeper than 2; a
        // scalar root is never too deep.
        if (depth > levels)
            return true;
        for (auto const& child : *node)
            if (child.is_structured())
                pending.emplace_back(&child, depth + 1);
    }
    return false;
}

}
