#pragma once

#include "runtime/readiness.hpp"

#include <memory>

namespace tavrel {

class AppHandle;
struct AppState;

// How the start-up task ended.
enum class AutoStartOutcome {
    NotWanted,       // autoStartRuntime off or no active model
    AlreadyRunning,
    NoModelPath,
    ProgramNotFound,
    SpawnFailed,
    NotReady,        // the server was killed again
    Ready,
};

// The start-up task: after the delay, starts llama-server on the active model when
// manager.autoStartRuntime is set and the runtime is not running. It records only a
// successful start (status running) and sends no events; its other traces are
// diagnostics. Blocks its thread for the delay and the readiness wait: run it on a
// thread of its own.
AutoStartOutcome auto_start_runtime(std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app,
    RuntimeWaits waits = {});

}
