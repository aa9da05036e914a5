#include "api/routes/status_route.hpp"

#include "api/json_reply.hpp"
#include "db/subscription_records.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "state/app_state.hpp"
#include "util/clock.hpp"
#include "util/version.hpp"

namespace tavrel {

namespace {

template<typename T>
nlohmann::ordered_json or_null(std::optional<T> const& value)
{
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}

// Both reads on one read-only connection, taken once.
nlohmann::ordered_json subscription_usage(DatabaseHandle& db, UtcClock const& clock)
{
    auto month = utc_month(clock());
    auto [plan, used] = db.read([&](Connection& c) {
        auto tier_limit = find_plan_tier_limit(c);
        auto month_usage = sum_local_month_usage(c, month);
        return std::pair(tier_limit, month_usage && *month_usage ? **month_usage : 0u);
    });
    nlohmann::ordered_json usage;
    bool cached = plan && *plan;
    usage["tier"] = cached ? (*plan)->first : std::string("free");
    usage["messagesUsed"] = used;
    usage["messagesLimit"] = cached ? (*plan)->second : 50u;
    return usage;
}

// The runtime status is read once, as the supervisor holds it at that moment.
RouteOutcome handle_status(RouteContext& context)
{
    auto& state = *context.state;
    auto const runtime = state.runtime().status();
    std::string status(runtime_state_text(runtime.status));
    auto active_model = state.config.read([](Config const& config) { return config.active_model_id; });
    auto subscription = subscription_usage(*state.db, state.options.clock);

    nlohmann::ordered_json reply;
    reply["runtime"] = { { "status", status }, { "port", or_null(runtime.port) },
        { "activeModelId", or_null(runtime.active_model_id) }, { "pid", or_null(runtime.pid) } };
    reply["subscription"] = std::move(subscription);
    reply["activeModel"] = or_null(active_model);
    reply["version"] = program_version();
    return json_reply(reply);
}

}
