#pragma once

#include "api/api_route.hpp"

namespace tavrel {

// POST /v1/runtime/start: starts llama-server on the active model and answers once it is
// ready or has failed; any body is ignored.
RouteOutcome handle_start_runtime(RouteContext&);

// POST /v1/runtime/stop: ends the server in the child slot, whoever started it.
RouteOutcome handle_stop_runtime(RouteContext&);

}
