/*
 * Takes llama-server from the stored settings to a running, recorded process, and back to stopped.
 * A start first checks the status, settings, model file and program, then writes starting,
 * launches into the slot and waits for an answer. Running is recorded through record_if_current
 * and a failed wait through discard_child, so a start whose child was replaced leaves the newer
 * one alone. Each way out fills a StartResult with the outcome and a copy of the status.
 */
#include "runtime/runtime_start.hpp"

#include "db/model_records.hpp"
#include "runtime/runtime_settings.hpp"
#include "runtime/runtime_slot.hpp"
#include "state/app_state.hpp"
#include "util/clock.hpp"

namespace tavrel {

namespace {

RuntimeStatus status_record(RuntimeState state, std::string const& model_id, uint16_t port)
{
    RuntimeStatus status;
    status.status = state;
    status.active_model_id = model_id;
    status.port = port;
    return status;
}

// Steps up to the lookup of the program; fills `launch` when the start can go on.
bool prepare_start(AppState& state, StartResult& result, LaunchSettings& launch)
{
    auto current = state.runtime_status_snapshot();
    if (current.status == RuntimeState::Running) {
        result.outcome = StartOutcome::AlreadyRunning;
        result.status = current;
        return false;
    }
    auto settings = read_runtime_settings(state);
    if (!settings.active_model_id) {
        result.outcome = StartOutcome::NoActiveModel;
        return false;
    }
    result.model_id = *settings.active_model_id;
    result.port = settings.port;
    auto model_path = find_model_path(*state.db, result.model_id);
    // The outer check covers a failed lookup, the inner one a model without a stored path; both
    // end as ModelNotInstalled.
    if (!model_path || !*model_path) {
        result.outcome = StartOutcome::ModelNotInstalled;
        return false;
    }
    auto program = find_llama_server(settings.binary_path, state.data_paths.runtimes_dir);
    if (!program) {
        result.outcome = StartOutcome::ProgramNotFound;
        result.lookup_error = program.error();
        return false;
    }
    launch = { *program, **model_path, settings.host, settings.port, settings.context_size };
    return true;
}

}

StartResult start_runtime_on_active_model(AppState& state, StartOptions const& options)
{
    StartResult result;
    LaunchSettings launch;
    if (!prepare_start(state, result, launch)) {
        // For AlreadyRunning prepare_start has stored the very status it judged by; a new snapshot
        // could differ from it.
        if (result.outcome != StartOutcome::AlreadyRunning)
            result.status = state.runtime_status_snapshot();
        return result;
    }
    write_runtime_status(state, status_record(RuntimeState::Starting, result.model_id, launch.port));
    if (options.on_starting)
        options.on_starting(result.model_id);

    auto child = launch_into_slot(state, launch);
    if (!child) {
        auto failed = status_record(RuntimeState::Error, result.model_id, launch.port);
        failed.error = "Failed to spawn runtime: " + child.error();
        write_runtime_status(state, failed);
        result.outcome = StartOutcome::SpawnFailed;
        result.program = launch.program;
        result.detail = child.error();
        result.status = failed;
        return result;
    }
    result.pid = child->pid;

    bool ready = wait_child_ready(*child, launch.host, launch.port, options.waits);
    if (ready) {
        auto running = status_record(RuntimeState::Running, result.model_id, launch.port);
        running.pid = child->pid;
        running.started_at = rfc3339(now_utc());
        // An answer on the port is not enough: the slot must still hold this serial. The callback,
        // on_running included, runs with both locks held, so it holds up other users of the slot
        // and the status.
        ready = record_if_current(state, child->serial, [&](RuntimeStatus& status) {
            status = running;
            if (options.on_running)
                options.on_running(status);
            result.status = status;
        });
    }
    if (ready) {
        result.outcome = StartOutcome::Ready;
        return result;
    }
    // Reached on a timeout, on the child's exit and when the child was replaced. In the last case
    // the lambda does not run, and the result below carries the status the other start wrote.
    discard_child(state, child->serial, [&](RuntimeStatus& status) {
        status = status_record(RuntimeState::Error, result.model_id, launch.port);
        status.error = options.not_ready_error;
    });
    result.outcome = StartOutcome::NotReady;
    result.status = state.runtime_status_snapshot();
    return result;
}

RuntimeStatus stop_runtime(AppState& state)
{
    std::unique_ptr<RuntimeChild> child;
    {
        // The same lock order as in record_if_current, child before status; the reverse order here
        // could deadlock with it.
        std::lock_guard child_lock(state.runtime_child_mutex);
        child = std::move(state.runtime_child);
        std::lock_guard status_lock(state.runtime_status_mutex);
        state.runtime_status = RuntimeStatus {};
    }
    if (child)
        child->stop();
    // A fresh stopped value, not a second read: another start may have changed the shared status
    // while the child was being stopped.
    return RuntimeStatus {};
}

}
