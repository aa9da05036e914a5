#pragma once

#include "api/api_route.hpp"
#include "api/request_bodies.hpp"

#include <chrono>
#include <nlohmann/json_fwd.hpp>

namespace tavrel {

// POST /v1/chat/tools: one non-streamed completion with the client's messages and tools;
// the runtime's answer comes back with its object keys sorted at every depth. A client that
// hangs up meanwhile (context.client_gone) ends the exchange with the runtime at once.
RouteOutcome handle_chat_with_tools(RouteContext&, ChatWithToolsRequest);

// The client's messages, preceded by the skill-pack system message unless one of them
// already has the role "system".
nlohmann::json tool_chat_messages(AppState&, std::vector<nlohmann::json> const& messages);

}
