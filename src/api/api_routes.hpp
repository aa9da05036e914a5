#pragma once

#include "api/api_route.hpp"

#include <vector>

namespace tavrel {

// The Manager API's routes, relative to /v1.
std::vector<ApiRoute> const& build_api_router();

std::vector<ApiRoute> chat_routes();
std::vector<ApiRoute> model_routes();
std::vector<ApiRoute> runtime_routes();

}
