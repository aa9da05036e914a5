#include "api/routes/status_route.hpp"

#include "api/json_reply.hpp"
#include "db/subscription_records.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "state/app_state.hpp"
#include "util/build_info.hpp"
#include "util/clock.hpp"
#include "util/json_or_null.hpp"

#include <nlohmann/json.hpp>

namespace tavrel {

namespace {

// {"tier","messagesUsed","messagesLimit"} of the clock's UTC month, from the state's memo.
nlohmann::ordered_json subscription_usage(AppState& state)
{
    auto usage = state.subscription_usage.get(*state.db, utc_month(state.options.clock()));
    nlohmann::ordered_json reply;
    reply["tier"] = std::move(usage.tier);
    reply["messagesUsed"] = usage.messages_used;
    reply["messagesLimit"] = usage.messages_limit;
    return reply;
}

}

// The runtime status is read once, as the supervisor holds it at that moment.
RouteOutcome handle_status(RouteContext& context)
{
    auto& state = *context.state;
    auto const runtime = state.runtime().status();
    std::string status(runtime_state_text(runtime.status));
    auto active_model = state.config.read([](Config const& config) { return config.active_model_id; });
    auto subscription = subscription_usage(state);

    nlohmann::ordered_json reply;
    reply["runtime"] = { { "status", status }, { "port", or_null(runtime.port) },
        { "activeModelId", or_null(runtime.active_model_id) }, { "pid", or_null(runtime.pid) } };
    reply["subscription"] = std::move(subscription);
    reply["activeModel"] = or_null(active_model);
    reply["version"] = program_version();
    return json_reply(reply);
}

}
