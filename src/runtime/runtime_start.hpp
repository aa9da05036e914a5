#pragma once

#include "errors/app_error.hpp"
#include "runtime/readiness.hpp"
#include "runtime/runtime_status.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tavrel {

struct AppState;

// How a start of llama-server on the active model ended.
enum class StartOutcome {
    AlreadyRunning,    // the status said running; nothing was done
    NoActiveModel,     // activeModelId is not set
    ModelNotInstalled, // no stored path for the active model (or the lookup failed)
    ProgramNotFound,   // find_llama_server failed; `lookup_error` holds its error
    SpawnFailed,       // the process could not be created; `detail` is the system's text
    NotReady,          // no answer within the attempts (or the start was superseded)
    Ready,
};

struct StartResult {
    StartOutcome outcome = StartOutcome::NotReady;
    RuntimeStatus status;     // the status this start left (a copy)
    std::string model_id;     // from NoActiveModel on: the active model's id
    std::string program;      // SpawnFailed: the program path
    std::string detail;       // SpawnFailed: the system's error text
    std::optional<AppError> lookup_error;
    uint32_t pid = 0;
    uint16_t port = 0;
};

struct StartOptions {
    RuntimeWaits waits;
    // The status's error text when the server did not answer in time.
    std::string not_ready_error = "Runtime failed to become ready within 30 seconds";
    // After "starting" has been written, with the model id.
    std::function<void(std::string const&)> on_starting;
    // After "running" has been written, while the status lock is still held.
    std::function<void(RuntimeStatus const&)> on_running;
};

// Starts llama-server on the active model unless the status says running: writes
// starting, launches, stores the child (ending any other), waits for readiness and writes
// running or error. Only this start's own child is ever ended by it, and "running" is
// written only while the slot still holds that child.
StartResult start_runtime_on_active_model(AppState&, StartOptions const&);

// Empties the slot and writes stopped in one step, then ends the server it held and waits
// for its exit. A start whose server this ends records its own failure afterwards.
// Returns the stopped status.
RuntimeStatus stop_runtime(AppState&);

}
