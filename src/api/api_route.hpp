#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace tavrel {

struct AppState;
class CancelFlag;
class EventChannel;

// A JSON reply: status 200, "application/json", the compact text.
struct JsonReply {
    std::string text;
};

// A reply of server-sent events read from a channel until its sender is done.
struct EventStreamReply {
    std::shared_ptr<EventChannel> channel;
};

// A request refused before its handler ran: plain text with its status.
struct Rejection {
    int status = 400;
    std::string text;
};

using RouteOutcome = std::variant<JsonReply, EventStreamReply, Rejection>;

// What a route's handler receives: the shared state and the body that was read (empty for
// routes without one). A chat's handler (HandlerRuns::OnStreamWorker) also gets the flag
// that the client's hang-up sets, and may leave work that goes on after its outcome has
// gone to the connection (the event stream's task), on the same thread.
struct RouteContext {
    std::shared_ptr<AppState> state;
    std::string body;
    std::shared_ptr<CancelFlag> client_gone;
    std::function<void()> then;
};

using RouteHandler = std::function<RouteOutcome(RouteContext&)>;

enum class ApiMethod { Get, Post };

// Where a route's handler runs. A handler that only reads (the database through its
// read-only connections, the state under its short locks) runs on the connection's own
// I/O thread; one that may wait (on the runtime, on the database's write lock, on a
// config.json write, on a body decoded at length) runs on a handler thread, so that it
// never holds up the other connections of that thread. A chat runs on one of a bounded
// number of stream workers, which runs its stream too; past the bound it is refused.
enum class HandlerRuns { OnConnection, OnHandlerThread, OnStreamWorker };

// One entry of the route table; the path is relative to /v1.
struct ApiRoute {
    ApiMethod method;
    std::string_view path;
    bool takes_body;
    HandlerRuns runs;
    RouteHandler handler;
};

}
