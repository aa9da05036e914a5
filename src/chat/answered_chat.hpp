#pragma once

#include "db/database.hpp"
#include "util/clock.hpp"

#include <optional>
#include <string>

namespace tavrel {

// A reply the runtime gave in full: counted in today's usage, and the model that gave it
// marked as used now (its "Last Used"). A failed write is logged, never returned.
void record_answered_chat(DatabaseHandle&, UtcClock const&, std::optional<std::string> const& model_id);

}
