/*
 * Exposes the model catalogue, installation and upkeep, along with hardware and diagnostic
 * reports, as named commands. model_commands() returns a table that pairs each name with a RunOn
 * mode, its argument specs and a handler. A handler takes the database, cloud client, options and
 * paths from ctx.state, calls one model function and turns the outcome into JSON or an error. The
 * two reports run InOrder, the registry and install work as Task.
 */
#include "commands/areas.hpp"

#include "models/model_catalog.hpp"
#include "models/model_install.hpp"
#include "models/model_maintenance.hpp"
#include "models/system_check.hpp"
#include "state/app_state.hpp"
#include "util/log.hpp"

namespace tavrel {

namespace {

Result<json> hardware_profile_command(CommandContext&)
{
    return json(to_json(get_hardware_profile()));
}

Result<json> diagnostics_command(CommandContext& ctx)
{
    return json(to_json(run_diagnostics(ctx.state->options.clock)));
}

Result<json> list_models_command(CommandContext& ctx)
{
    json models = json::array();
    for (auto const& model : fetch_registry(ctx.state->cloud_client))
        models.push_back(to_json(model));
    return models;
}

Result<json> install_model_command(CommandContext& ctx)
{
    auto& state = *ctx.state;
    std::string const id = ctx.args.text("modelId");
    // The failure is logged here with the id, quoted for the log, and then passed on unchanged.
    // The update and uninstall handlers return theirs through TRY without logging.
    auto installed = install_model(*state.db, state.cloud_client, state.options.model_settings, state.options.clock,
        state.data_paths.models_dir, *ctx.app, id);
    if (!installed) {
        log_warn("Installing model " + debug_quote(id) + " failed: " + installed.error().message());
        return tl::unexpected(installed.error());
    }
    return json(nullptr);
}

Result<json> update_model_command(CommandContext& ctx)
{
    TRY(update_model(*ctx.state->db, *ctx.app, ctx.state->options.model_settings.update_step_wait,
        ctx.args.text("modelId")));
    return json(nullptr);
}

Result<json> uninstall_model_command(CommandContext& ctx)
{
    TRY(uninstall_model(*ctx.state->db, ctx.state->config, ctx.args.text("modelId")));
    return json(nullptr);
}

// The key here must stay equal to the "modelId" text that the install, update and uninstall
// handlers ask ctx.args for.
ArgSpec const model_id { "modelId", ArgKind::Text };

}

std::vector<CommandDef> model_commands()
{
    return {
        { "get_hardware_profile", RunOn::InOrder, {}, hardware_profile_command },
        { "run_diagnostics", RunOn::InOrder, {}, diagnostics_command },
        { "list_models", RunOn::Task, {}, list_models_command },
        { "install_model", RunOn::Task, { model_id }, install_model_command },
        { "update_model", RunOn::Task, { model_id }, update_model_command },
        { "uninstall_model", RunOn::Task, { model_id }, uninstall_model_command },
    };
}

}
