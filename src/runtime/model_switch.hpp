#pragma once

#include "errors/result.hpp"

#include <string>

namespace tavrel {

class DatabaseHandle;
class LiveConfig;

// Records an installed model as the active one (memory and config.json); a running
// server is left alone. The switch that also restarts the server is
// RuntimeSupervisor::switch_model.
Result<void> set_active_model(DatabaseHandle&, LiveConfig&, std::string const& model_id);

}
