/*
 * Checks a media type strictly and splits it into type, subtype and suffix. The text is trimmed
 * and cut at the first ';': the part before it must be two tokens around a slash, the part after
 * it is walked parameter by parameter. Parameters are checked but not returned, and one malformed
 * parameter rejects the whole text.
 */
#include "api/media_type.hpp"

#include "util/ascii_case.hpp"

#include <algorithm>

namespace tavrel {

namespace {

bool is_token_char(char c)
{
    if (c >= 'a' && c <= 'z')
        return true;
    if (c >= 'A' && c <= 'Z')
        return true;
    if (c >= '0' && c <= '9')
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char);
}

bool is_header_text(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool is_quoted_string(std::string_view s)
{
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        return false;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] == '"')
            return false;
        // A backslash takes the next byte with it, and that byte may not be the closing quote: in
        // `"a\"` the escape at index 2 reaches index 3, the last one, so the string is left open
        // and refused.
        if (s[i] == '\\' && ++i + 1 >= s.size())
            return false;
    }
    return true;
}

// "name=value" with a token name and a token or quoted value.
bool is_parameter(std::string_view s)
{
    auto eq = s.find('=');
    if (eq == std::string_view::npos)
        return false;
    auto value = s.substr(eq + 1);
    return is_token(s.substr(0, eq)) && (is_token(value) || is_quoted_string(value));
}

// The parameters after the essence, each introduced by ';' (quoted ';' kept inside values).
bool parameters_well_formed(std::string_view rest)
{
    while (!rest.empty()) {
        if (rest.front() != ';')
            return false;
        rest.remove_prefix(1);
        size_t end = 0;
        bool quoted = false;
        for (; end < rest.size() && (quoted || rest[end] != ';'); ++end) {
            // An escaped byte is stepped over, so `\"` does not end the quoting. A backslash as
            // the last byte takes `end` one past the size, hence the std::min below.
            if (rest[end] == '\\' && quoted)
                ++end;
            else if (rest[end] == '"')
                quoted = !quoted;
        }
        auto parameter = trim(rest.substr(0, std::min(end, rest.size())));
        // An empty piece is let through, so `application/json;` is well formed.
        if (!parameter.empty() && !is_parameter(parameter))
            return false;
        rest = rest.substr(std::min(end, rest.size()));
    }
    return true;
}

}

std::optional<MediaType> parse_media_type(std::string_view text)
{
    if (!is_header_text(text))
        return std::nullopt;
    text = trim(text);
    // Without a ';' find gives npos; std::min turns that into the length, so the later substr for
    // the parameters yields an empty view instead of throwing.
    auto essence_end = std::min(text.find(';'), text.size());
    auto essence = trim(text.substr(0, essence_end));
    auto slash = essence.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    auto type = essence.substr(0, slash);
    auto subtype = essence.substr(slash + 1);
    if (!is_token(type) || !is_token(subtype) || !parameters_well_formed(text.substr(essence_end)))
        return std::nullopt;
    MediaType media { ascii_lower(type), ascii_lower(subtype), {} };
    if (auto plus = media.subtype.rfind('+'); plus != std::string::npos)
        media.suffix = media.subtype.substr(plus + 1);
    return media;
}

}
