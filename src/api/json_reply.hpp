#pragma once

#include "api/api_route.hpp"

#include <nlohmann/json_fwd.hpp>

namespace tavrel {

// Compact JSON replies. A record keeps its member order (ordered_json); a free-form object
// (json) comes out with its keys in ascending byte order. Text that is not UTF-8 is
// written with U+FFFD in place of the bad bytes, so writing never fails.
RouteOutcome json_reply(nlohmann::ordered_json const&);
RouteOutcome json_reply(nlohmann::json const&);

}
