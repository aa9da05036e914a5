/*
 * Turns the dispatcher's callback into a blocking call: the callback fulfils a promise and the
 * caller waits on its future. The other functions flatten a Reply into plain strings that a test
 * can compare.
 */
#include "support/command_call.hpp"

#include "commands/dispatcher.hpp"

#include <future>

namespace tavrel::test {

Reply call_command(std::shared_ptr<AppState> const& state, std::string name, json args, std::shared_ptr<AppHandle> app,
    std::chrono::milliseconds limit)
{
    // The callback shares ownership of the promise, so a reply after the limit still finds it
    // alive. It may be set once only: a second set_value throws.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto reply = promise->get_future();
    dispatch(state, app,
        Invocation { std::move(name), std::move(args), [promise](Reply r) { promise->set_value(std::move(r)); } });
    if (reply.wait_for(limit) != std::future_status::ready)
        return Reply::rejected("no reply in time");
    return reply.get();
}

std::pair<std::string, std::string> error_of(Reply const& reply)
{
    if (reply.kind != Reply::Kind::Error)
        return { "not an error", reply.kind == Reply::Kind::Ok ? reply.value.dump() : reply.text };
    return { reply.value["code"].get<std::string>(), reply.value["message"].get<std::string>() };
}

std::string error_message_of(Reply const& reply)
{
    return reply.kind == Reply::Kind::Error ? reply.value["message"].get<std::string>()
                                            : "(not an error) " + reply.value.dump() + reply.text;
}

}
