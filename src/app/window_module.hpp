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
    bool demo = false; // the page is told the cloud service is the demo's stand-in
};

// Where the window module of the program at `executable` is: installed (the executable in
// <prefix>/bin) it is <prefix>/lib/tavrel-manager/tavrel-shell.so, in the build tree
// tavrel-shell.so beside the executable.
std::filesystem::path window_module_path(std::filesystem::path const& executable);
// The module of this program (/proc/self/exe).
std::filesystem::path window_module_path();

// Loads the module (only now: the program itself links no toolkit) and runs the window
// until the program ends; returns the exit status. A module that cannot be loaded, lacks
// its entry or was built for another program prints one line naming it and gives 101.
int run_window_module(std::filesystem::path const& module, WindowHooks hooks);

// The program's window: the module of window_module_path(), the command dispatcher, the
// web view's storage under the data directory.
int open_window(std::shared_ptr<AppState> state, std::function<void(std::shared_ptr<AppHandle> const&)> setup,
    std::function<void()> on_exit);

}
