#pragma once

#include "config/config.hpp"
#include "errors/result.hpp"
#include "state/app_state.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tavrel {

// A start-up failure that ends the program with status 101: the message, then ": " and the debug form.
struct StartupFailure {
    std::string message;
    std::string debug;
    std::string text() const { return message + ": " + debug; }
};

// True when one argument (the program path included) is exactly `flag`.
bool has_exact_argument(int argc, char** argv, std::string_view flag);

// No core dump of this process: none is written (a core size limit of 0) and none can be
// asked for (not dumpable, which also keeps other programs of the user from reading its
// memory). Programs it starts are dumpable again from their exec on.
void keep_out_of_core_dumps();

// Steps 2 to 5 of start-up, after keep_out_of_core_dumps: data directories, configuration, database, shared state; then
// a llama-server that a crashed earlier run left behind is ended.
tl::expected<std::shared_ptr<AppState>, StartupFailure> build_app_state();

// `--find-runtime`: prints the llama-server a start would run, found the way a start finds it
// (runtime.binaryPath, the runtimes directory, PATH), and returns 0; when there is none, says
// so on standard error and returns 1. `make run` builds the runtime when this finds none.
int print_runtime_program();

}
