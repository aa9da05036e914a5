/*
 * Offers plan, subscription and usage queries, plus the change of plan, as commands. Plans come
 * through the cloud client alone, subscription calls take both the client and the database, and
 * usage metrics use the database and the clock. The commands given the cloud client are registered
 * as Task.
 */
#include "commands/areas.hpp"

#include "account/plans.hpp"
#include "account/subscription_operations.hpp"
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

Result<json> get_subscription(CommandContext& ctx)
{
    // A failed lookup returns its error from inside TRY, so to_json() is only applied to a real
    // subscription.
    return TRY(current_subscription(ctx.state->cloud_client, *ctx.state->db)).to_json();
}

Result<json> change_plan_command(CommandContext& ctx)
{
    return TRY(change_plan(ctx.state->cloud_client, *ctx.state->db, ctx.args.text("planId"))).to_json();
}

Result<json> get_usage_metrics(CommandContext& ctx)
{
    return usage_metrics(*ctx.state->db, ctx.state->options.clock);
}

}

std::vector<CommandDef> subscription_commands()
{
    return {
        { "get_plans", RunOn::Task, {}, get_plans },
        { "get_subscription", RunOn::Task, {}, get_subscription },
        { "change_plan", RunOn::Task, { { "planId", ArgKind::Text } }, change_plan_command },
        { "get_usage_metrics", RunOn::InOrder, {}, get_usage_metrics },
    };
}

}
