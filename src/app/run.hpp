#pragma once

#include "events/app_handle.hpp"

#include <functional>
#include <memory>

namespace tavrel {

struct AppState;

// Opens the window and runs its event loop until the application ends; returns the exit
// status. `setup` runs once on the main thread when the window exists; `on_exit` just
// before the program ends.
using WindowRunner = std::function<int(std::shared_ptr<AppState>,
    std::function<void(std::shared_ptr<AppHandle> const&)> setup, std::function<void()> on_exit)>;

// The program: scans the arguments, lays out the data directory, reads the configuration,
// opens the database, builds the shared state, then runs the window (or, with --headless,
// waits for SIGINT or SIGTERM) until it ends. Start-up failures exit with status 101.
int run(int argc, char** argv, WindowRunner const& window);

// Stops the runtime child, if one runs.
void stop_runtime_at_exit(AppState& state);

}
