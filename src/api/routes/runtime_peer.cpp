/*
 * Gives the chat handlers one reading of the shared state and one wording for failed completions.
 * The wording depends on how far the exchange got before it failed.
 */
#include "api/routes/runtime_peer.hpp"

#include "chat/runtime_completion.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "state/app_state.hpp"
#include "util/text.hpp"

namespace tavrel {

bool runtime_is_running(AppState& state)
{
    return state.runtime().running();
}

std::string chat_model_name(AppState& state)
{
    return state.config.read([](Config const& config) { return config.active_model_id.value_or("local"); });
}

std::string runtime_returned(long status, std::string const& body)
{
    return "Runtime returned " + status_text(status) + ": " + to_valid_utf8(body);
}

std::string completion_failure_text(CompletionFailure const& failure, std::string_view broken_prefix)
{
    switch (failure.stage) {
    case CompletionFailure::Stage::NoAnswer: return "Failed to connect to runtime: " + failure.error.message;
    case CompletionFailure::Stage::Status: return runtime_returned(failure.status, failure.body);
    // Only this stage uses the caller's prefix: "Stream error: " and the message "reset" give
    // "Stream error: reset". The other two have fixed wordings and ignore it.
    case CompletionFailure::Stage::Broken: break;
    }
    return std::string(broken_prefix) + failure.error.message;
}

}
