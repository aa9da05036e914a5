#pragma once

#include "api/api_route.hpp"
#include "db/database.hpp"
#include "util/clock.hpp"

#include <nlohmann/json_fwd.hpp>

namespace tavrel {

// GET /v1/status: {"runtime":{status,port,activeModelId,pid},"subscription":{tier,
// messagesUsed,messagesLimit},"activeModel","version"}.
RouteOutcome handle_status(RouteContext&);

// {"tier","messagesUsed","messagesLimit"}: the cached plan or "free" with 50 messages, and
// the messages of 'local' in the clock's UTC month (0 when they cannot be counted).
nlohmann::ordered_json subscription_usage(DatabaseHandle&, UtcClock const&);

}
