#pragma once

#include "app/app_handle.hpp"
#include "state/app_state.hpp"

#include <functional>
#include <memory>

namespace tavrel {

struct ShellOptions {
    std::shared_ptr<AppState> state;
    // Called once on the main thread after the window "main" exists (the start-up hook).
    std::function<void(std::shared_ptr<AppHandle> const&)> setup;
    // Called on the main thread just before the program ends (stops the runtime child).
    std::function<void()> on_exit;
};

// Builds the application context (on a thread with an 8 MiB stack, as start-up requires; its failure
// prints one line and exits 101), creates the window, runs the GTK main loop; returns the exit status.
int run_shell(ShellOptions options);

}
