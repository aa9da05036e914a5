/*
 * Keeps the llama-server child in AppState and lets a start refer to its own child by serial once
 * the slot owns it. A launch moves the child into the slot and returns a SlotChild; later steps
 * hand the serial back, and what the slot holds at that moment decides whether they may still
 * write the status. Launching happens before the lock is taken, and stopping after it is released.
 */
#include "runtime/runtime_slot.hpp"

#include "state/app_state.hpp"

namespace tavrel {

std::filesystem::path runtime_log_file(AppState const& state) { return state.data_paths.logs_dir / "runtime.log"; }

tl::expected<SlotChild, std::string> launch_into_slot(AppState& state, LaunchSettings const& settings)
{
    auto child = launch_llama_server(settings, runtime_log_file(state));
    if (!child)
        return tl::unexpected(child.error());
    // Copied before the move below: once the child is in the slot, another operation may take it
    // out and destroy it.
    SlotChild noted { (*child)->pid(), (*child)->serial(), (*child)->watch() };
    std::unique_ptr<RuntimeChild> replaced;
    {
        std::lock_guard lock(state.runtime_child_mutex);
        replaced = std::exchange(state.runtime_child, std::move(*child));
        replaced.reset(); // killed under the lock, without waiting
    }
    return noted;
}

bool wait_child_ready(SlotChild const& child, std::string const& host, uint16_t port, RuntimeWaits const& waits)
{
    return wait_for_ready(host, port, waits.ready_attempts, waits, [&] { return child.watch.exited(); });
}

bool record_if_current(AppState& state, uint64_t serial, std::function<void(RuntimeStatus&)> const& write)
{
    std::lock_guard child_lock(state.runtime_child_mutex);
    // With serial 7 replaced by serial 8, a call for 7 returns false and `write` never runs.
    if (!state.runtime_child || state.runtime_child->serial() != serial)
        return false;
    std::lock_guard status_lock(state.runtime_status_mutex);
    write(state.runtime_status);
    return true;
}

void discard_child(AppState& state, uint64_t serial, std::function<void(RuntimeStatus&)> const& write_if_idle)
{
    std::unique_ptr<RuntimeChild> ours;
    {
        std::lock_guard child_lock(state.runtime_child_mutex);
        if (state.runtime_child && state.runtime_child->serial() == serial)
            ours = std::move(state.runtime_child);
        // Also true when another operation had already emptied the slot, so `ours` may be null
        // while the status is still written.
        if (!state.runtime_child) {
            std::lock_guard status_lock(state.runtime_status_mutex);
            write_if_idle(state.runtime_status);
        }
    }
    // Stopping waits for the process to be reaped, so it runs with neither lock held.
    if (ours)
        ours->stop();
}

std::unique_ptr<RuntimeChild> take_runtime_child(AppState& state)
{
    std::lock_guard lock(state.runtime_child_mutex);
    return std::move(state.runtime_child);
}

bool stop_runtime_child(AppState& state)
{
    auto child = take_runtime_child(state);
    if (!child)
        return false;
    child->stop();
    return true;
}

void write_runtime_status(AppState& state, RuntimeStatus status)
{
    std::lock_guard lock(state.runtime_status_mutex);
    state.runtime_status = std::move(status);
}

}
