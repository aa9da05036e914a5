#pragma once

#include "errors/result.hpp"
#include "runtime/readiness.hpp"

#include <string>

namespace tavrel {

class AppHandle;
struct AppState;

// Records an installed model as the active one (memory and config.json); a running
// server is left alone.
Result<void> set_active_model(AppState&, std::string const& model_id);

// Makes the model active, stops the running server (then pauses), starts llama-server on
// the model's file and waits until it answers. Emits runtime_status_changed "switching"
// and "running" through `events` when it is given.
Result<void> switch_active_model(AppState&, std::string const& model_id, AppHandle* events, RuntimeWaits const&);

}
