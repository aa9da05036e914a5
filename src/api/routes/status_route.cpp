#include "api/routes/status_route.hpp"

#include "api/json_reply.hpp"
#include "db/subscription_records.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "state/app_state.hpp"
#include "util/build_info.hpp"
#include "util/clock.hpp"
#include "util/json_or_null.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tavrel {

namespace {

// What the reply is made of, read once: the runtime status as the supervisor holds it at
// that moment, the configuration's active model and the month's plan and usage.
struct StatusParts {
    RuntimeStatus runtime;
    std::optional<std::string> active_model;
    SubscriptionUsage subscription;
    bool operator==(StatusParts const&) const = default;
};

std::string status_text(StatusParts const& parts)
{
    auto const& runtime = parts.runtime;
    nlohmann::ordered_json reply;
    reply["runtime"]
        = { { "status", std::string(runtime_state_text(runtime.status)) }, { "port", or_null(runtime.port) },
              { "activeModelId", or_null(runtime.active_model_id) }, { "pid", or_null(runtime.pid) } };
    reply["subscription"] = { { "tier", parts.subscription.tier }, { "messagesUsed", parts.subscription.messages_used },
        { "messagesLimit", parts.subscription.messages_limit } };
    reply["activeModel"] = or_null(parts.active_model);
    reply["version"] = program_version();
    return std::get<JsonReply>(json_reply(reply)).text;
}

}

RouteOutcome handle_status(RouteContext& context)
{
    auto& state = *context.state;
    StatusParts parts { state.runtime().status(),
        state.config.read([](Config const& config) { return config.active_model_id; }),
        state.subscription_usage.get(*state.db, utc_month(state.options.clock())) };
    // The status changes far less often than it is asked for: each thread that answers it
    // keeps its last reply and writes it again only when a part of it changed.
    thread_local std::optional<std::pair<StatusParts, std::string>> last;
    if (!last || last->first != parts) {
        auto text = status_text(parts);
        last.emplace(std::move(parts), std::move(text));
    }
    return JsonReply { last->second };
}

}
