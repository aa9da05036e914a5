#pragma once

#include "api/api_route.hpp"

namespace tavrel {

// GET /v1/status: {"runtime":{status,port,activeModelId,pid},"subscription":{tier,
// messagesUsed,messagesLimit},"activeModel","version"}.
RouteOutcome handle_status(RouteContext&);

}
