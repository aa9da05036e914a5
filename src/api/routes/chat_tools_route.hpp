#pragma once

#include "api/api_route.hpp"
#include "api/request_bodies.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

namespace tavrel {

// The whole exchange with the runtime, from sending until the answer's body is in.
inline constexpr std::chrono::milliseconds CHAT_TOOLS_TIMEOUT { 120'000 };

// POST /v1/chat/tools: one non-streamed completion with the client's messages and tools;
// the runtime's answer comes back with its object keys sorted at every depth.
RouteOutcome handle_chat_with_tools(RouteContext&, ChatWithToolsRequest);

// The client's messages, preceded by the skill-pack system message unless one of them
// already has the role "system".
nlohmann::json tool_chat_messages(AppState&, std::vector<nlohmann::json> const& messages);

// Tests shorten the time-out; nothing restores the shipped one.
void set_chat_tools_timeout_for_testing(std::chrono::milliseconds);

}
