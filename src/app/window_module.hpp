#pragma once

#include "commands/command.hpp"
#include "events/app_handle.hpp"

#include <filesystem>
#include <functional>
#include <memory>

namespace tavrel {

struct AppState;

// What the window module is given of the program.
struct WindowHooks {
    std::filesystem::path data_dir; // the web view's storage
    // One command from the page, with the window's application handle.
    std::function<void(std::shared_ptr<AppHandle> const&, Invocation)> dispatch;
    // Once, on the main thread, when the window "main" exists.
    std::function<void(std::shared_ptr<AppHandle> const&)> setup;
    // Just before the program ends (or restarts).
    std::function<void()> on_exit;
};

// The window module beside the executable: <directory of /proc/self/exe>/tavrel-shell.so.
std::filesystem::path window_module_path();

// Loads the module (only now: the program itself links no toolkit) and runs the window
// until the program ends; returns the exit status. A module that cannot be loaded, lacks
// its entry or was built for another program prints one line naming it and gives 101.
int run_window_module(std::filesystem::path const& module, WindowHooks hooks);

// The program's window: the module beside the executable, the command dispatcher, the
// web view's storage under the data directory.
int open_window(std::shared_ptr<AppState> state, std::function<void(std::shared_ptr<AppHandle> const&)> setup,
    std::function<void()> on_exit);

}
