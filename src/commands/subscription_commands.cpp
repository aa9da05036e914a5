#include "commands/areas.hpp"

#include "account/plans.hpp"
#include "state/app_state.hpp"

namespace tavrel {

namespace {

// Never fails: any trouble on the cloud path gives the built-in plans.
Result<json> get_plans(CommandContext& ctx)
{
    json plans = json::array();
    for (auto const& plan : current_plans(ctx.state->cloud_client))
        plans.push_back(plan.to_json());
    return plans;
}

}

std::vector<CommandDef> subscription_commands()
{
    return {
        { "get_plans", RunOn::Task, {}, get_plans },
    };
}

}
