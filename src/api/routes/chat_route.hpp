#pragma once

#include "api/api_route.hpp"
#include "api/request_bodies.hpp"

#include <memory>
#include <optional>
#include <string>

namespace tavrel {

class CancelFlag;
class EventChannel;

inline constexpr size_t CHAT_EVENT_CAPACITY = 100;

// POST /v1/chat: answers at once with an event stream that its task feeds (context.then,
// run by the stream worker once the stream has gone to the connection).
RouteOutcome handle_chat(RouteContext&, ChatRequest);

// The task: progress events, the runtime check, the outgoing messages (system prompt,
// project context, the client's messages), then one event per piece of the reply and a
// "done" event with the count. When the client has gone (`client_gone` is set) the
// exchange with the runtime ends at once, and the message still counts in today's usage.
void stream_chat_events(std::shared_ptr<AppState>, ChatRequest, std::shared_ptr<EventChannel>, CancelFlag& client_gone);

// One event, framed as "data: {json}\n\n"; waits while the channel is full. False when
// the client has gone.
bool send_chat_event(EventChannel&, std::string const& type, std::optional<std::string> content,
    std::optional<std::string> message);

// "Context from the user's project:\n\n" and the context's parts; nothing without a part.
std::optional<std::string> project_context_text(ChatContext const&);

}
