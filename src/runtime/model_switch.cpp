#include "runtime/model_switch.hpp"

#include "app/app_handle.hpp"
#include "config/config.hpp"
#include "db/model_records.hpp"
#include "runtime/runtime_settings.hpp"
#include "runtime/runtime_slot.hpp"
#include "state/app_state.hpp"
#include "util/clock.hpp"

#include <thread>

namespace tavrel {

namespace {

void emit_change(AppHandle* events, std::string const& model_id, char const* status)
{
    if (!events)
        return;
    nlohmann::ordered_json payload;
    payload["modelId"] = model_id;
    payload["status"] = status;
    events->emit("runtime_status_changed", payload);
}

RuntimeStatus switch_record(RuntimeState state, std::string const& model_id)
{
    RuntimeStatus status;
    status.status = state;
    status.active_model_id = model_id;
    return status;
}

AppError record_failure(AppState& state, std::string const& model_id, AppError error)
{
    auto failed = switch_record(RuntimeState::Error, model_id);
    failed.error = error.text();
    write_runtime_status(state, failed);
    return error;
}

Result<void> persist_active_model(AppState& state, std::string const& model_id)
{
    return change_config(state, [&](Config& config) { config.active_model_id = model_id; });
}

void stop_previous_server(AppState& state, RuntimeWaits const& waits)
{
    auto previous = take_runtime_child(state);
    if (!previous)
        return;
    previous->stop();
    std::this_thread::sleep_for(waits.switch_pause);
}

}

Result<void> set_active_model(AppState& state, std::string const& model_id)
{
    TRY(require_model_installed(*state.db, model_id));
    return persist_active_model(state, model_id);
}

Result<void> switch_active_model(AppState& state, std::string const& model_id, AppHandle* events, RuntimeWaits const& waits)
{
    auto model_path = TRY(find_model_path_for_switch(*state.db, model_id));
    std::error_code ec;
    if (!std::filesystem::exists(model_path, ec))
        return fail(AppError::runtime("Model file not found: " + model_path + ". Please reinstall the model."));
    TRY(persist_active_model(state, model_id));
    stop_previous_server(state, waits);
    write_runtime_status(state, switch_record(RuntimeState::Starting, model_id));
    emit_change(events, model_id, "switching");

    auto settings = read_runtime_settings(state);
    auto program = find_llama_server(settings.binary_path, state.data_paths.runtimes_dir);
    if (!program)
        return fail(record_failure(state, model_id, program.error()));
    auto child = launch_into_slot(state, { *program, model_path, settings.host, settings.port, settings.context_size });
    if (!child)
        return fail(record_failure(state, model_id, AppError::runtime("Failed to start runtime: " + child.error())));

    if (wait_child_ready(*child, settings.host, settings.port, waits)) {
        auto running = switch_record(RuntimeState::Running, model_id);
        running.pid = child->pid;
        running.port = settings.port;
        running.started_at = rfc3339(now_utc());
        bool current = record_if_current(state, child->serial, [&](RuntimeStatus& status) {
            status = running;
            emit_change(events, model_id, "running");
        });
        if (current)
            return {};
    }
    discard_child(state, child->serial, [&](RuntimeStatus& status) {
        status = switch_record(RuntimeState::Error, model_id);
        status.port = settings.port;
        status.error = "Model failed to load within 30 seconds";
    });
    return fail(AppError::runtime("Model failed to load. It may be too large for your hardware."));
}

}
