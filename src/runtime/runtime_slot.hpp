#pragma once

#include "runtime/llama_server.hpp"
#include "runtime/readiness.hpp"
#include "runtime/runtime_status.hpp"

#include <functional>
#include <memory>

namespace tavrel {

struct AppState;

// A llama-server that one start operation launched and put into the child slot.
struct SlotChild {
    uint32_t pid = 0;
    uint64_t serial = 0;
    ExitWatch watch;
};

// Where the launched server writes its output: logs/runtime.log.
std::filesystem::path runtime_log_file(AppState const&);

// Launches llama-server and stores it in the slot; a child already there is dropped, and
// so killed. The error is the system's text for the failed start.
tl::expected<SlotChild, std::string> launch_into_slot(AppState&, LaunchSettings const&);

// The readiness probe for this child; gives up as soon as the child has exited.
bool wait_child_ready(SlotChild const&, std::string const& host, uint16_t port, RuntimeWaits const&);

// The slot and the status change together: the child lock is taken first, then the status
// lock, so no status can name a child that another operation has already replaced.

// Runs `write` on the status (under both locks) when the slot still holds this child.
bool record_if_current(AppState&, uint64_t serial, std::function<void(RuntimeStatus&)> const& write);

// Takes this child out of the slot when it is still there, then kills and reaps it. When
// the slot is left empty, `write_if_idle` runs on the status first; a child stored by
// another start meanwhile is left alone, with the status it wrote.
void discard_child(AppState&, uint64_t serial, std::function<void(RuntimeStatus&)> const& write_if_idle);

// Empties the slot and returns what was there, without stopping it.
std::unique_ptr<RuntimeChild> take_runtime_child(AppState&);

// Empties the slot, then kills the child and waits until it has been reaped. For the stop
// operations and for the program's exit. True when there was a child.
bool stop_runtime_child(AppState&);

void write_runtime_status(AppState&, RuntimeStatus);

}
