#pragma once

#include "events/app_handle.hpp"
#include "state/app_state.hpp"

#include <functional>
#include <memory>
#include <string>

namespace tavrel {

// The start-up hook, once the window exists (or at once when headless): installs the
// command-line tool, warns when no llama-server is found, removes what a crash left behind,
// registers model files found in
// the models directory, activates the first installed model when none is active, and
// spawns the runtime auto-start task; all but the runtime's events on the command workers,
// before any command. Nothing in it can fail.
void setup_app(std::shared_ptr<AppState> const& state, std::shared_ptr<AppHandle> const& app);

void warn_when_no_runtime(AppState& state);
// Partial downloads and skill-pack staging folders that no running program holds.
void remove_crash_leftovers(AppState& state);
void auto_detect_models(AppState& state);
void auto_activate_first_model(AppState& state);

// "phi-3-mini" -> "Phi 3 Mini".
std::string display_name_from_id(std::string const& id);

// The id of a model file: its name with every trailing ".gguf" removed.
std::string model_id_from_file_name(std::string name);

}
