#pragma once

#include "api/api_route.hpp"

#include <span>
#include <string>
#include <string_view>

namespace tavrel {

inline constexpr std::string_view API_PREFIX = "/v1";

// What the route table says about one request line.
struct RouteMatch {
    ApiRoute const* route = nullptr; // the route serving this path and method
    bool path_known = false;         // some route has this path
    std::string allow;               // the path's methods: "GET,HEAD" or "POST"
};

// Paths match exactly and case-sensitively, prefix included; HEAD is served by GET routes.
RouteMatch find_api_route(std::span<ApiRoute const> routes, std::string_view path, std::string_view method);

}
