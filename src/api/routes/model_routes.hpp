#pragma once

#include "api/api_route.hpp"
#include "api/request_bodies.hpp"

namespace tavrel {

// GET /v1/models: the installed models by name, the active one marked; [] on failure.
RouteOutcome handle_list_models(RouteContext&);

// POST /v1/models/switch: makes an installed model the active one in the configuration
// and config.json; the runtime is left as it is.
RouteOutcome handle_switch_model(RouteContext&, SwitchModelRequest);

}
