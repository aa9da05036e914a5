#pragma once

#include "shell/bridge.hpp"
#include "shell/window_app_handle.hpp"

#include <filesystem>
#include <functional>
#include <memory>

namespace tavrel {

// What the program gives the window (tavrel_shell_run builds it from the module's host).
struct ShellOptions {
    std::filesystem::path data_dir; // the web view's storage, kept between starts
    Bridge::Dispatch dispatch;      // the application's commands
    // Called once on the main thread after the window "main" exists (the start-up hook).
    std::function<void(std::shared_ptr<WindowAppHandle> const&)> setup;
    // Called on the main thread just before the program ends (stops the runtime child).
    std::function<void()> on_exit;
    // Replaces the process with a fresh start; returns only when that fails.
    std::function<void()> exec_again;
    bool demo = false; // the run is the demo against the cloud service's local stand-in
};

// Builds the application context (on a thread with an 8 MiB stack, as start-up requires; its failure
// prints one line and exits 101), creates the window, runs the GTK main loop; returns the exit status.
int run_shell(ShellOptions options);

}
