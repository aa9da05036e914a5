#pragma once

#include "core/http.hpp"

#include <string>
#include <string_view>

namespace tavrel {

struct AppState;
struct CompletionFailure;

// What both chat routes ask of the shared state and how they word the runtime's answers.

inline constexpr char const* RUNTIME_NOT_RUNNING_FOR_CLIENTS = "Runtime is not running. Start it from Tavrel Manager.";

// The recorded runtime state is "running".
bool runtime_is_running(AppState&);

// activeModelId, or "local" when none is set.
std::string chat_model_name(AppState&);

// "Runtime returned {status}: {body}", the body's bad UTF-8 replaced.
std::string runtime_returned(long status, std::string const& body);

// A failed completion as the chat routes word it: "Failed to connect to runtime: …",
// runtime_returned(…), or broken_prefix and the transport's description.
std::string completion_failure_text(CompletionFailure const&, std::string_view broken_prefix);

}
