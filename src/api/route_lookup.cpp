/*
 * Finds the route for a path and method by one pass over the table, after cutting off the prefix.
 * The result points into `routes`, so the table must outlive it.
 */
#include "api/route_lookup.hpp"

namespace tavrel {

namespace {

bool serves(ApiRoute const& route, std::string_view method)
{
    if (route.method == ApiMethod::Get)
        return method == "GET" || method == "HEAD";
    return method == "POST";
}

}

RouteMatch find_api_route(std::span<ApiRoute const> routes, std::string_view path, std::string_view method)
{
    RouteMatch match;
    if (!path.starts_with(API_PREFIX))
        return match;
    path.remove_prefix(API_PREFIX.size());
    for (auto const& route : routes) {
        if (route.path != path)
            continue;
        // The scan goes on after a match so that `allow` gathers the methods of each route with
        // this path: a GET and a POST entry give "GET,HEAD,POST".
        match.path_known = true;
        if (!match.allow.empty())
            match.allow += ",";
        match.allow += route.method == ApiMethod::Get ? "GET,HEAD" : "POST";
        if (serves(route, method))
            match.route = &route;
    }
    return match;
}

}
