#pragma once

#include "errors/expected.hpp"

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// How to start one child program. Standard input is always the null device; no
// descriptor of this process other than the ones named here reaches the child, and the
// child starts with every signal at its default action and none blocked.
struct SpawnRequest {
    std::string program;           // run directly, no shell
    std::vector<std::string> args; // after the program name
    bool search_path = false;      // look the program up in PATH when it has no slash
    int stdout_fd = -1;            // -1: the null device
    int stderr_fd = -1;
};

// The child's process id, or the errno of the failed creation or exec (reported at once).
tl::expected<pid_t, int> spawn_process(SpawnRequest const&);

// As spawn_process, but the kernel sends the child SIGKILL as soon as this program ends,
// however it ends (PR_SET_PDEATHSIG). For the runtime's server, which must never outlive us.
tl::expected<pid_t, int> spawn_tied_process(SpawnRequest const&);

struct CapturedRun {
    int exit_code = -1; // -1 when the program did not exit normally
    std::string output; // its standard output
};

// Runs a program found in PATH to its end and collects its standard output (standard
// error is discarded). Nothing when it could not be started.
std::optional<CapturedRun> run_captured(std::string const& program, std::vector<std::string> const& args);

}
