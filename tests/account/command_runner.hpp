#pragma once

#include "commands/dispatcher.hpp"

#include <future>

namespace tavrel::test {

// Calls one command through the dispatcher, as the interface does, and waits for its reply.
inline Reply call_command(std::shared_ptr<AppState> const& state, std::string name, json args = json::object(),
    std::shared_ptr<AppHandle> app = std::make_shared<NullAppHandle>())
{
    auto promise = std::make_shared<std::promise<Reply>>();
    auto reply = promise->get_future();
    dispatch(state, app, Invocation { std::move(name), std::move(args), [promise](Reply r) { promise->set_value(std::move(r)); } });
    return reply.get();
}

inline std::pair<std::string, std::string> err(std::string code, std::string message)
{
    return { std::move(code), std::move(message) };
}

// The AppError object of a failed call as {code, message}.
inline std::pair<std::string, std::string> error_of(Reply const& reply)
{
    if (reply.kind != Reply::Kind::Error)
        return { "not an error", reply.kind == Reply::Kind::Ok ? reply.value.dump() : reply.text };
    return { reply.value["code"].get<std::string>(), reply.value["message"].get<std::string>() };
}

}
