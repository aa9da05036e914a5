/*
 * Runs the start-up task from top to bottom on the calling thread, leaving at the first step that
 * cannot go on. The settings give the model's path and the program, launch_into_slot starts the
 * child, and wait_child_ready decides whether it is recorded or discarded. The child's serial ties
 * both of those last steps to this launch.
 */
#include "runtime/auto_start.hpp"

#include "db/model_records.hpp"
#include "runtime/runtime_settings.hpp"
#include "runtime/runtime_slot.hpp"
#include "state/app_state.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

#include <thread>

namespace tavrel {

namespace {

// An active model must be set as well as the switch, since there is nothing to load without one.
bool wanted(AppState& state)
{
    auto settings = read_runtime_settings(state);
    return settings.auto_start && settings.active_model_id;
}

}

AutoStartOutcome auto_start_runtime(std::shared_ptr<AppState> state, std::shared_ptr<AppHandle>, RuntimeWaits waits)
{
    // Sleeping comes first, so settings and status are judged as they stand after the delay.
    std::this_thread::sleep_for(waits.auto_start_delay);
    if (!wanted(*state))
        return AutoStartOutcome::NotWanted;
    if (state->runtime_status_snapshot().status == RuntimeState::Running)
        return AutoStartOutcome::AlreadyRunning;
    log_info("Auto-starting llama-server runtime...");

    // A second reading, after the one in wanted: the active model may have been cleared in
    // between, hence value_or instead of a plain dereference.
    auto settings = read_runtime_settings(*state);
    auto model_path = find_model_path(*state->db, settings.active_model_id.value_or(""));
    // Both levels must hold a value before the double dereference in the launch below.
    if (!model_path || !*model_path)
        return AutoStartOutcome::NoModelPath;
    auto program = find_llama_server(settings.binary_path, state->data_paths.runtimes_dir);
    if (!program) {
        log_info("llama-server binary not found, skipping auto-start");
        return AutoStartOutcome::ProgramNotFound;
    }
    auto child = launch_into_slot(*state, { *program, **model_path, settings.host, settings.port, settings.context_size });
    if (!child) {
        log_warn("Failed to auto-start llama-server: " + child.error());
        return AutoStartOutcome::SpawnFailed;
    }

    if (wait_child_ready(*child, settings.host, settings.port, waits)) {
        RuntimeStatus running;
        running.status = RuntimeState::Running;
        running.active_model_id = settings.active_model_id.value_or("");
        running.pid = child->pid;
        running.port = settings.port;
        running.started_at = rfc3339(now_utc());
        // The whole status is replaced at once. When this returns false, control falls through to
        // the discard and the outcome is NotReady, although the wait succeeded.
        if (record_if_current(*state, child->serial, [&](RuntimeStatus& status) { status = running; })) {
            log_info("llama-server started successfully on port " + std::to_string(settings.port));
            return AutoStartOutcome::Ready;
        }
    }
    log_warn("llama-server failed to become ready within 30s");
    // The empty callback changes nothing in the status, so the failure is told by the log and the
    // outcome.
    discard_child(*state, child->serial, [](RuntimeStatus&) { });
    return AutoStartOutcome::NotReady;
}

}
