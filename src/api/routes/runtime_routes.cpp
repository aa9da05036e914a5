/*
 * Starts and stops the runtime through the supervisor and translates the results into JSON. A
 * start holds the handler until the supervisor returns an outcome. Replies carry a message and a
 * status, except for a successful start, which gives the process id and the port instead of a
 * message.
 */
#include "api/routes/runtime_routes.hpp"

#include "api/json_reply.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "state/app_state.hpp"

#include <nlohmann/json.hpp>

namespace tavrel {

namespace {

RouteOutcome runtime_reply(std::string const& message, std::string const& status)
{
    return json_reply(nlohmann::json { { "message", message }, { "status", status } });
}

}

RouteOutcome handle_start_runtime(RouteContext& context)
{
    StartOptions options;
    options.waits = context.state->options.runtime_waits;
    // The supervisor receives this short wording with the options, while the client gets the
    // longer one below. Both take their duration from the same ready_wait value, so they cannot
    // disagree.
    options.not_ready_error = "Failed to become ready within " + wait_in_short(ready_wait(options.waits));
    auto not_ready = "Runtime failed to become ready within " + wait_in_words(ready_wait(options.waits));
    auto result = context.state->runtime().start(options);
    switch (result.outcome) {
    // Repeating a start is not an error for the client: the status is "running", as after a fresh
    // start, but without process id and port.
    case StartOutcome::AlreadyRunning: return runtime_reply("Runtime is already running", "running");
    case StartOutcome::NoActiveModel: return runtime_reply("No active model set", "error");
    case StartOutcome::ModelNotInstalled: return runtime_reply("Model not found in installed models", "error");
    case StartOutcome::ProgramNotFound: return runtime_reply("llama-server binary not found", "error");
    case StartOutcome::SpawnFailed: return runtime_reply("Failed to spawn runtime: " + result.detail, "error");
    case StartOutcome::NotReady: return runtime_reply(not_ready, "error");
    case StartOutcome::Cancelled: return runtime_reply(start_cancelled_error().text(), "error");
    case StartOutcome::Ready:
        return json_reply(nlohmann::json { { "pid", result.pid }, { "port", result.port }, { "status", "running" } });
    }
    // Reached only with an outcome that no case names; it keeps the function from ending without a
    // value.
    return runtime_reply(not_ready, "error");
}

RouteOutcome handle_stop_runtime(RouteContext& context)
{
    context.state->runtime().stop();
    return runtime_reply("Runtime stopped", "stopped");
}

}
