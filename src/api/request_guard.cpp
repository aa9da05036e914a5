/*
 * Decides from the Host and Origin headers whether a request may go on. Both are lower-cased,
 * split into host and port and held against the same three loopback names; they differ in the
 * port, which must be the server's own for Host and merely a valid number for Origin.
 */
#include "api/request_guard.hpp"

#include "util/ascii_case.hpp"

#include <array>
#include <charconv>
#include <string>

namespace tavrel {

namespace {

bool is_loopback_name(std::string_view host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// "host" or "host:port" into its two parts; the port as written (may be empty).
struct Authority {
    std::string_view host;
    std::optional<std::string_view> port;
};

Authority split_authority(std::string_view text)
{
    auto colon = text.rfind(':');
    auto bracket = text.rfind(']');
    // A colon inside the brackets belongs to the IPv6 address: `[::1]` has its last colon before
    // the ']' and so no port, while `[::1]:8080` is split after the bracket.
    if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket))
        return { text, std::nullopt };
    return { text.substr(0, colon), text.substr(colon + 1) };
}

std::optional<uint16_t> parse_port(std::string_view text)
{
    uint16_t port = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars stops at the first byte that is no digit, so `80x` would pass as 80 without the
    // check of `end`; 70000 does not fit and sets `error`.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return port;
}

}

bool host_allowed(std::optional<std::string_view> host, uint16_t server_port, bool http_1_0)
{
    if (!host)
        return http_1_0;
    auto const text = ascii_lower(*host); // the authority's views point into it
    auto authority = split_authority(text);
    if (!is_loopback_name(authority.host))
        return false;
    // A port that does not parse is an empty optional, which equals no number, so `localhost:` is
    // refused.
    return !authority.port || parse_port(*authority.port) == server_port;
}

bool origin_allowed(std::string_view origin)
{
    auto text = ascii_lower(origin);
    if (text == "tavrel://localhost")
        return true;
    std::string_view rest = text;
    if (rest.starts_with("http://"))
        rest.remove_prefix(7);
    else if (rest.starts_with("https://"))
        rest.remove_prefix(8);
    else
        return false;
    auto authority = split_authority(rest);
    if (!is_loopback_name(authority.host))
        return false;
    return !authority.port || parse_port(*authority.port).has_value();
}

}
