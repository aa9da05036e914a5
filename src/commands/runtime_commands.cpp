/*
 * Starts, stops, switches and inspects the local model runtime, and sets which binary and model it
 * uses. Handlers go through ctx.state->runtime() for the process itself, while the binary path and
 * active model are stored through the configuration and database. A start also reports its
 * progress as "runtime_status_changed" events, built by the callbacks from window_start_options().
 * Starting, stopping and switching are registered as Task, the other commands InOrder.
 */
#include "commands/areas.hpp"

#include "config/config.hpp"
#include "runtime/model_switch.hpp"
#include "runtime/runtime_log.hpp"
#include "runtime/runtime_settings.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "state/app_state.hpp"

namespace tavrel {

namespace {

void emit_status_change(AppHandle& app, json payload)
{
    app.emit("runtime_status_changed", payload);
}

// Builds the options for a start requested by command. Both callbacks hold their own copy of
// ctx.app instead of a reference to ctx, so they don't depend on the context still existing when
// they are called.
StartOptions window_start_options(CommandContext& ctx)
{
    StartOptions options;
    options.waits = ctx.state->options.runtime_waits;
    options.on_starting = [app = ctx.app](std::string const& model_id) {
        json payload;
        payload["modelId"] = model_id;
        payload["status"] = "starting";
        emit_status_change(*app, std::move(payload));
    };
    options.on_running = [app = ctx.app](RuntimeStatus const& status) {
        json payload;
        // Missing values become "" or 0, so a listener finds the same four keys each time. A
        // status without a pid, for example, is sent with pid 0.
        payload["modelId"] = status.active_model_id.value_or("");
        payload["pid"] = status.pid.value_or(0);
        payload["port"] = status.port.value_or(0);
        payload["status"] = "running";
        emit_status_change(*app, std::move(payload));
    };
    return options;
}

Result<json> start_runtime_command(CommandContext& ctx)
{
    auto result = ctx.state->runtime().start(window_start_options(ctx));
    // Each outcome maps to either a status reply or an error text. AlreadyRunning shares the reply
    // of Ready, so asking for a start twice is not an error.
    switch (result.outcome) {
    case StartOutcome::AlreadyRunning:
    case StartOutcome::Ready: return runtime_status_json(result.status);
    case StartOutcome::NoActiveModel:
        return fail(AppError::runtime("No active model set. Install and select a model first."));
    case StartOutcome::ModelNotInstalled:
        return fail(
            AppError::runtime("Model '" + result.model_id + "' not found in installed models. Install it first."));
    // lookup_error is dereferenced unchecked: start() has to fill it whenever it reports
    // ProgramNotFound.
    case StartOutcome::ProgramNotFound: return fail(*result.lookup_error);
    case StartOutcome::SpawnFailed:
        return fail(
            AppError::runtime("Failed to spawn llama-server: " + result.detail + ". Binary path: " + result.program));
    case StartOutcome::NotReady:
        return fail(
            AppError::runtime("Runtime failed to start. Check that the model file exists and the binary is correct."
                + failure_detail_suffix(result)));
    case StartOutcome::Cancelled: return fail(start_cancelled_error());
    }
    // The switch has no default, which lets a compiler warn about an outcome without a case. This
    // return covers a value that matches none of them.
    return fail(AppError::generic("unknown start outcome"));
}

Result<json> stop_runtime_command(CommandContext& ctx)
{
    return runtime_status_json(ctx.state->runtime().stop());
}

Result<json> get_runtime_status_command(CommandContext& ctx)
{
    return runtime_status_json(ctx.state->runtime().status());
}

Result<json> read_runtime_logs_command(CommandContext& ctx)
{
    auto lines = TRY(read_log_head(ctx.state->data_paths.logs_dir / "runtime.log", 100));
    return json(lines);
}

Result<json> set_runtime_binary_path_command(CommandContext& ctx)
{
    auto const& path = ctx.args.text("path");
    std::error_code ec;
    // The error_code overload doesn't throw; it returns false when the path can't be examined, so
    // that case is also reported as "not found" and the configuration stays as it was.
    if (!std::filesystem::exists(path, ec))
        return fail(AppError::runtime("Binary not found: " + path));
    TRY(ctx.state->config.change([&](Config& config) { config.runtime.binary_path = path; }));
    return json(nullptr);
}

Result<json> set_active_model_command(CommandContext& ctx)
{
    // Works on the database and configuration without calling runtime(), unlike
    // switch_model_command below, which hands the change to the supervisor.
    TRY(set_active_model(*ctx.state->db, ctx.state->config, ctx.args.text("modelId")));
    return json(nullptr);
}

Result<json> switch_model_command(CommandContext& ctx)
{
    TRY(ctx.state->runtime().switch_model(ctx.args.text("modelId"), ctx.app.get(), ctx.state->options.runtime_waits));
    return json(nullptr);
}

}

std::vector<CommandDef> runtime_commands()
{
    return {
        { "get_runtime_status", RunOn::InOrder, {}, get_runtime_status_command },
        { "read_runtime_logs", RunOn::InOrder, {}, read_runtime_logs_command },
        { "set_runtime_binary_path", RunOn::InOrder, { { "path", ArgKind::Text } }, set_runtime_binary_path_command },
        { "start_runtime", RunOn::Task, {}, start_runtime_command },
        { "stop_runtime", RunOn::Task, {}, stop_runtime_command },
        { "set_active_model", RunOn::InOrder, { { "modelId", ArgKind::Text } }, set_active_model_command },
        { "switch_model", RunOn::Task, { { "modelId", ArgKind::Text } }, switch_model_command },
    };
}

}
