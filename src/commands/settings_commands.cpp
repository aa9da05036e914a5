/*
 * Reads and patches the configuration, reports the data folder's paths, sets that folder up and
 * handles a few application-level requests. update_config sends its edit through
 * ctx.state->config.change(), so the patched tree must parse as a configuration before it is
 * assigned. init_app_data relies on the directory and file helpers of the config code and writes
 * defaults only where no configuration is found. The commands are all registered InOrder.
 */
#include "commands/areas.hpp"

#include "config/config_file.hpp"
#include "config/data_paths.hpp"
#include "state/app_state.hpp"
#include "util/json_patch.hpp"
#include "util/log.hpp"

#include <fstream>
#include <sstream>

namespace tavrel {

namespace fs = std::filesystem;

static Result<json> get_config(CommandContext& ctx)
{
    return config_to_json_value(ctx.state->config.snapshot());
}

static Result<json> update_config(CommandContext& ctx)
{
    json reply;
    // The patch is merged into a JSON copy, which is then read back as a whole Config. A patch
    // that gives a member a type the reader rejects therefore returns config_invalid before
    // `config` is assigned.
    auto patch = [&](Config& config) -> Result<void> {
        json tree = config_to_json_value(config);
        merge_json_patch(tree, ctx.args.value("patch"));
        auto updated = config_from_json_value(tree);
        if (!updated)
            return fail(AppError::config_invalid(updated.error().to_string()));
        config = std::move(*updated);
        return {};
    };
    // The second callback works from the configuration it is handed, not from the patch, so the
    // log level and the reply both show the values as they were read back. `reply` is filled
    // nowhere else.
    TRY(ctx.state->config.change(patch, [&](Config const& live) {
        set_log_file_level(log_level_from_text(live.logging.level));
        reply = config_to_json_value(live);
    }));
    return reply;
}

// The registry cache folder and the database file are also part of DataPaths but are not reported
// here.
static Result<json> get_app_paths(CommandContext& ctx)
{
    auto const& p = ctx.state->data_paths;
    json out = json::object();
    out["adapters"] = path_text(p.adapters_dir);
    out["base"] = path_text(p.base_dir);
    out["config"] = path_text(p.config_file);
    out["indexes"] = path_text(p.indexes_dir);
    out["logs"] = path_text(p.logs_dir);
    out["models"] = path_text(p.models_dir);
    out["runtimes"] = path_text(p.runtimes_dir);
    out["skills"] = path_text(p.skills_dir);
    return out;
}

static Result<json> init_app_data(CommandContext& ctx)
{
    DataPaths fresh = TRY(create_data_dirs());
    fs::path const& config_file = ctx.state->data_paths.config_file;
    std::error_code ec;
    auto status = fs::status(config_file, ec);
    // Any failure to stat the path counts as missing. A file that exists is left alone whatever it
    // contains, and configCreated is then false.
    bool missing = ec || !fs::exists(status);
    if (missing)
        TRY(save_config_file(config_file, default_config()));
    json out = json::object();
    out["configCreated"] = missing;
    out["basePath"] = path_text(fresh.base_dir);
    return out;
}

// The process arguments, read anew from the kernel on every call.
static bool launched_from_cli()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    // The kernel separates the arguments with NUL bytes, so each read yields one whole argument.
    // The comparison is exact: "--from-cli=1" doesn't match. If the file can't be opened, the loop
    // never runs and the answer is false.
    while (std::getline(in, arg, '\0'))
        if (arg == "--from-cli")
            return true;
    return false;
}

static Result<json> is_launched_from_cli(CommandContext&)
{
    return json(launched_from_cli());
}

static Result<json> close_app(CommandContext& ctx)
{
    ctx.app->exit(0);
    return json(nullptr);
}

std::vector<CommandDef> settings_commands()
{
    return {
        { "get_config", RunOn::InOrder, {}, get_config },
        { "update_config", RunOn::InOrder, { { "patch", ArgKind::AnyJson } }, update_config },
        { "get_app_paths", RunOn::InOrder, {}, get_app_paths },
        { "init_app_data", RunOn::InOrder, {}, init_app_data },
        { "is_launched_from_cli", RunOn::InOrder, {}, is_launched_from_cli },
        { "close_app", RunOn::InOrder, {}, close_app },
    };
}

}
