#include "runtime/runtime_supervisor.hpp"

#include "config/config.hpp"
#include "config/live_config.hpp"
#include "db/database.hpp"
#include "db/model_records.hpp"
#include "events/app_handle.hpp"
#include "runtime/runtime_child.hpp"
#include "runtime/runtime_settings.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace tavrel {

namespace {

RuntimeStatus status_record(RuntimeState state, std::string const& model_id, std::optional<uint16_t> port)
{
    RuntimeStatus status;
    status.status = state;
    status.active_model_id = model_id;
    status.port = port;
    return status;
}

void emit_change(AppHandle* events, std::string const& model_id, char const* status)
{
    if (!events)
        return;
    nlohmann::ordered_json payload;
    payload["modelId"] = model_id;
    payload["status"] = status;
    events->emit("runtime_status_changed", payload);
}

}

AppError start_cancelled_error()
{
    return AppError::runtime("Runtime start was cancelled by a later request");
}
AppError switch_cancelled_error()
{
    return AppError::runtime("Model switch was cancelled by a later request");
}

struct RuntimeSupervisor::SharedStart {
    uint64_t ticket = 0;
    bool done = false;
    StartResult result;
};

// What differs between the starters once the program and the model file are known.
struct RuntimeSupervisor::StartPlan {
    RuntimeWaits waits;
    bool record_starting = true;
    bool record_failure = true;
    std::optional<uint16_t> starting_port; // in the starting and spawn-failure records
    std::string spawn_error_prefix = "Failed to spawn runtime: ";
    std::string not_ready_error;
    std::function<void(std::string const&)> on_starting;
    std::function<void(RuntimeStatus const&)> on_running; // under the status lock
};

// One turn in the order of transitions, from arrival to return.
class RuntimeSupervisor::Turn {
public:
    Turn(RuntimeSupervisor& owner, bool supersedes)
        : m_owner(owner)
    {
        std::unique_lock lock(owner.m_queue_mutex);
        ticket = owner.take_ticket_locked(supersedes);
        owner.wait_turn_locked(lock, ticket);
    }
    ~Turn() { m_owner.leave_turn(); }
    Turn(Turn const&) = delete;
    Turn& operator=(Turn const&) = delete;

    uint64_t ticket = 0;

private:
    RuntimeSupervisor& m_owner;
};

RuntimeSupervisor::RuntimeSupervisor(DataPaths const& paths, std::shared_ptr<DatabaseHandle> db, LiveConfig& config,
    UtcClock const& clock)
    : m_paths(paths)
    , m_db(std::move(db))
    , m_config(config)
    , m_clock(clock)
{
}

RuntimeSupervisor::~RuntimeSupervisor()
{
    shutdown();
}

uint64_t RuntimeSupervisor::take_ticket_locked(bool supersedes)
{
    uint64_t ticket = m_next_ticket++;
    if (supersedes) {
        m_superseded_below = ticket;
        m_queue_cv.notify_all(); // wakes the waits of the transitions it overtakes
    }
    return ticket;
}

void RuntimeSupervisor::wait_turn_locked(std::unique_lock<std::mutex>& lock, uint64_t ticket)
{
    m_queue_cv.wait(lock, [&] { return m_serving == ticket; });
}

void RuntimeSupervisor::leave_turn()
{
    std::lock_guard lock(m_queue_mutex);
    ++m_serving;
    m_queue_cv.notify_all();
}

bool RuntimeSupervisor::superseded_locked(uint64_t ticket) const
{
    return m_closing || ticket < m_superseded_below;
}

bool RuntimeSupervisor::superseded(uint64_t ticket)
{
    std::lock_guard lock(m_queue_mutex);
    return superseded_locked(ticket);
}

bool RuntimeSupervisor::pause(uint64_t ticket, std::chrono::milliseconds length)
{
    std::unique_lock lock(m_queue_mutex);
    return !m_queue_cv.wait_for(lock, length, [&] { return superseded_locked(ticket); });
}

RuntimeStatus RuntimeSupervisor::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

bool RuntimeSupervisor::running() const
{
    return status().status == RuntimeState::Running;
}

std::optional<uint32_t> RuntimeSupervisor::child_pid() const
{
    std::lock_guard lock(m_mutex);
    if (!m_child)
        return std::nullopt;
    return m_child->pid();
}

void RuntimeSupervisor::attach_events(std::weak_ptr<AppHandle> events)
{
    std::lock_guard lock(m_mutex);
    m_events = std::move(events);
}

void RuntimeSupervisor::write_status(RuntimeStatus status)
{
    std::lock_guard lock(m_mutex);
    m_status = std::move(status);
}

void RuntimeSupervisor::overwrite_status_for_testing(RuntimeStatus status)
{
    write_status(std::move(status));
}

std::filesystem::path RuntimeSupervisor::record_file() const
{
    return m_paths.base_dir / "runtime-server.record";
}

StaleServer RuntimeSupervisor::end_stale_server()
{
    auto recorded = read_server_record(record_file());
    auto outcome = end_recorded_server(record_file());
    if (outcome == StaleServer::Ended)
        log_warn("Ended a llama-server left running by an earlier run (pid " + std::to_string(recorded->pid) + ")");
    return outcome;
}

bool RuntimeSupervisor::stop_child()
{
    std::unique_ptr<RuntimeChild> child;
    {
        std::lock_guard lock(m_mutex);
        child = std::move(m_child);
    }
    if (!child)
        return false;
    child->stop();
    remove_server_record(record_file());
    return true;
}

void RuntimeSupervisor::on_child_exit(uint64_t serial, ChildExit const& how)
{
    std::lock_guard lock(m_mutex);
    if (!m_child || m_child->serial() != serial)
        return; // a transition took it out and is stopping it
    if (m_status.status != RuntimeState::Running)
        return; // a start is still waiting for it and records the outcome itself
    remove_server_record(record_file());
    std::string model_id = m_status.active_model_id.value_or("");
    nlohmann::ordered_json payload;
    if (how.clean()) {
        m_status = RuntimeStatus {};
    } else {
        auto port = m_status.port;
        m_status = status_record(RuntimeState::Error, model_id, port);
        m_status.error = how.describe("llama-server");
        payload["error"] = *m_status.error;
    }
    log_warn("Runtime status: " + std::string(runtime_state_text(m_status.status))
        + (m_status.error ? " (" + *m_status.error + ")" : ""));
    payload["modelId"] = model_id;
    payload["status"] = std::string(runtime_state_text(m_status.status));
    if (auto events = m_events.lock())
        events->emit("runtime_status_changed", payload);
}

StartResult RuntimeSupervisor::launch_and_wait(uint64_t ticket, LaunchSettings const& launch,
    std::string const& model_id, StartPlan const& plan)
{
    StartResult result;
    result.model_id = model_id;
    result.port = launch.port;
    if (plan.record_starting)
        write_status(status_record(RuntimeState::Starting, model_id, plan.starting_port));
    if (plan.on_starting)
        plan.on_starting(model_id);

    stop_child(); // nothing should run here; never leave a second server beside a first
    auto child = launch_llama_server(launch, m_paths.logs_dir / "runtime.log",
        [this](uint64_t serial, ChildExit how) { on_child_exit(serial, how); });
    if (!child) {
        if (plan.record_failure) {
            auto failed = status_record(RuntimeState::Error, model_id, plan.starting_port);
            failed.error = plan.spawn_error_prefix + child.error();
            write_status(failed);
        }
        result.outcome = StartOutcome::SpawnFailed;
        result.program = launch.program;
        result.detail = child.error();
        result.status = status();
        return result;
    }
    result.pid = (*child)->pid();
    auto watch = (*child)->watch();
    if (auto described = describe_process(result.pid, launch.port))
        write_server_record(record_file(), *described);
    {
        std::lock_guard lock(m_mutex);
        m_child = std::move(*child);
    }

    auto ready = wait_for_ready(
        launch.host, launch.port, plan.waits.ready_attempts, plan.waits,
        [&] { return watch.exited() || superseded(ticket); },
        [&](std::chrono::milliseconds length) { return pause(ticket, length); });
    if (ready && !superseded(ticket)) {
        auto running = status_record(RuntimeState::Running, model_id, launch.port);
        running.pid = result.pid;
        running.started_at = rfc3339(m_clock());
        running.context_size = served_context_size(*ready);
        if (!running.context_size && launch.context_size > 0)
            running.context_size = launch.context_size;
        // Under the status lock: a server that exits after this check finds "running" and
        // records its own exit; one that exited before it is never recorded as running.
        std::lock_guard lock(m_mutex);
        if (!watch.exited()) {
            m_status = running;
            if (plan.on_running)
                plan.on_running(m_status);
            result.outcome = StartOutcome::Ready;
            result.status = m_status;
            return result;
        }
    }

    auto exit = watch.exit();
    stop_child();
    if (superseded(ticket)) {
        write_status(RuntimeStatus {});
        result.outcome = StartOutcome::Cancelled;
    } else {
        if (plan.record_failure) {
            auto failed = status_record(RuntimeState::Error, model_id, launch.port);
            failed.error = exit ? exit->describe("llama-server") : plan.not_ready_error;
            write_status(failed);
        }
        result.outcome = StartOutcome::NotReady;
    }
    result.status = status();
    return result;
}

StartResult RuntimeSupervisor::join_or_start(std::function<StartResult(uint64_t)> const& body, bool* joined)
{
    auto share = std::make_shared<SharedStart>();
    {
        std::unique_lock lock(m_queue_mutex);
        if (m_current_start && !superseded_locked(m_current_start->ticket)) {
            auto other = m_current_start;
            m_queue_cv.wait(lock, [&] { return other->done; });
            if (joined)
                *joined = true;
            return other->result;
        }
        share->ticket = take_ticket_locked(false);
        m_current_start = share;
        wait_turn_locked(lock, share->ticket);
    }
    // Ends the turn and hands the outcome to the starts that joined, also on an exception.
    struct Finish {
        RuntimeSupervisor& owner;
        std::shared_ptr<SharedStart> const& share;
        ~Finish()
        {
            std::lock_guard lock(owner.m_queue_mutex);
            share->done = true;
            if (owner.m_current_start == share)
                owner.m_current_start.reset();
            ++owner.m_serving;
            owner.m_queue_cv.notify_all();
        }
    } finish { *this, share };
    share->result = body(share->ticket);
    return share->result;
}

StartResult RuntimeSupervisor::start(StartOptions const& options)
{
    return join_or_start([&](uint64_t ticket) { return start_on_turn(ticket, options); }, nullptr);
}

StartResult RuntimeSupervisor::start_on_turn(uint64_t ticket, StartOptions const& options)
{
    StartResult result;
    result.status = status();
    if (superseded(ticket)) {
        result.outcome = StartOutcome::Cancelled;
        return result;
    }
    if (result.status.status == RuntimeState::Running) {
        result.outcome = StartOutcome::AlreadyRunning;
        return result;
    }
    auto settings = read_runtime_settings(m_config);
    if (!settings.active_model_id) {
        result.outcome = StartOutcome::NoActiveModel;
        return result;
    }
    result.model_id = *settings.active_model_id;
    result.port = settings.port;
    auto model_path = find_model_path(*m_db, result.model_id);
    if (!model_path || !*model_path) {
        result.outcome = StartOutcome::ModelNotInstalled;
        return result;
    }
    auto program = find_llama_server(settings.binary_path, m_paths.runtimes_dir);
    if (!program) {
        result.outcome = StartOutcome::ProgramNotFound;
        result.lookup_error = program.error();
        return result;
    }
    StartPlan plan;
    plan.waits = options.waits;
    plan.starting_port = settings.port;
    plan.not_ready_error = options.not_ready_error;
    plan.on_starting = options.on_starting;
    plan.on_running = options.on_running;
    return launch_and_wait(ticket, { *program, **model_path, settings.host, settings.port, settings.context_size },
        result.model_id, plan);
}

RuntimeStatus RuntimeSupervisor::stop()
{
    Turn turn(*this, true);
    stop_child();
    write_status(RuntimeStatus {});
    return RuntimeStatus {};
}

void RuntimeSupervisor::begin_shutdown()
{
    std::lock_guard lock(m_queue_mutex);
    m_closing = true;
    m_queue_cv.notify_all();
}

void RuntimeSupervisor::shutdown()
{
    begin_shutdown();
    Turn turn(*this, true);
    if (stop_child())
        write_status(RuntimeStatus {});
}

Result<void> RuntimeSupervisor::switch_model(std::string const& model_id, AppHandle* events, RuntimeWaits const& waits)
{
    Turn turn(*this, true);
    return switch_on_turn(turn.ticket, model_id, events, waits);
}

Result<void> RuntimeSupervisor::switch_on_turn(uint64_t ticket, std::string const& model_id, AppHandle* events,
    RuntimeWaits const& waits)
{
    if (superseded(ticket))
        return fail(switch_cancelled_error());
    auto model_path = TRY(find_model_path_for_switch(*m_db, model_id));
    std::error_code ec;
    if (!std::filesystem::exists(model_path, ec))
        return fail(AppError::runtime("Model file not found: " + model_path + ". Please reinstall the model."));
    TRY(m_config.change([&](Config& config) { config.active_model_id = model_id; }));
    if (stop_child())
        pause(ticket, waits.switch_pause);
    if (superseded(ticket)) {
        write_status(RuntimeStatus {});
        return fail(switch_cancelled_error());
    }
    write_status(status_record(RuntimeState::Starting, model_id, std::nullopt));
    emit_change(events, model_id, "switching");

    auto settings = read_runtime_settings(m_config);
    auto program = find_llama_server(settings.binary_path, m_paths.runtimes_dir);
    if (!program) {
        auto failed = status_record(RuntimeState::Error, model_id, std::nullopt);
        failed.error = program.error().text();
        write_status(failed);
        return fail(program.error());
    }
    StartPlan plan;
    plan.waits = waits;
    plan.record_starting = false;
    plan.spawn_error_prefix = "Failed to start runtime: ";
    plan.not_ready_error = "Model failed to load within 30 seconds";
    plan.on_running = [&](RuntimeStatus const&) { emit_change(events, model_id, "running"); };
    auto result = launch_and_wait(ticket, { *program, model_path, settings.host, settings.port, settings.context_size },
        model_id, plan);
    switch (result.outcome) {
    case StartOutcome::Ready: return {};
    case StartOutcome::SpawnFailed: return fail(AppError::runtime("Failed to start runtime: " + result.detail));
    case StartOutcome::Cancelled: return fail(switch_cancelled_error());
    default: return fail(AppError::runtime("Model failed to load. It may be too large for your hardware."));
    }
}

AutoStartOutcome RuntimeSupervisor::auto_start(RuntimeWaits const& waits)
{
    {
        std::unique_lock lock(m_queue_mutex);
        if (m_queue_cv.wait_for(lock, waits.auto_start_delay, [&] { return m_closing; }))
            return AutoStartOutcome::Cancelled;
    }
    auto settings = read_runtime_settings(m_config);
    if (!settings.auto_start || !settings.active_model_id)
        return AutoStartOutcome::NotWanted;
    if (running())
        return AutoStartOutcome::AlreadyRunning;
    bool joined = false;
    AutoStartOutcome outcome = AutoStartOutcome::AlreadyRunning;
    join_or_start(
        [&](uint64_t ticket) {
            StartResult shared;
            outcome = auto_start_on_turn(ticket, waits, shared);
            return shared;
        },
        &joined);
    return joined ? AutoStartOutcome::AlreadyRunning : outcome;
}

AutoStartOutcome RuntimeSupervisor::auto_start_on_turn(uint64_t ticket, RuntimeWaits const& waits, StartResult& shared)
{
    shared.status = status();
    if (superseded(ticket)) {
        shared.outcome = StartOutcome::Cancelled;
        return AutoStartOutcome::Cancelled;
    }
    if (shared.status.status == RuntimeState::Running) {
        shared.outcome = StartOutcome::AlreadyRunning;
        return AutoStartOutcome::AlreadyRunning;
    }
    log_info("Auto-starting llama-server runtime...");
    auto settings = read_runtime_settings(m_config);
    shared.model_id = settings.active_model_id.value_or("");
    auto model_path = find_model_path(*m_db, shared.model_id);
    if (!model_path || !*model_path) {
        shared.outcome = StartOutcome::ModelNotInstalled;
        return AutoStartOutcome::NoModelPath;
    }
    auto program = find_llama_server(settings.binary_path, m_paths.runtimes_dir);
    if (!program) {
        // Start-up has said why and what to do; this says what it meant for the auto-start.
        log_warn("Auto-start: llama-server was not found; the runtime was not started");
        shared.outcome = StartOutcome::ProgramNotFound;
        shared.lookup_error = program.error();
        return AutoStartOutcome::ProgramNotFound;
    }
    StartPlan plan;
    plan.waits = waits;
    plan.record_starting = false;
    plan.record_failure = false;
    shared = launch_and_wait(ticket, { *program, **model_path, settings.host, settings.port, settings.context_size },
        shared.model_id, plan);
    switch (shared.outcome) {
    case StartOutcome::Ready:
        log_info("llama-server started successfully on port " + std::to_string(settings.port));
        return AutoStartOutcome::Ready;
    case StartOutcome::SpawnFailed:
        log_warn("Failed to auto-start llama-server: " + shared.detail);
        return AutoStartOutcome::SpawnFailed;
    case StartOutcome::Cancelled: return AutoStartOutcome::Cancelled;
    default: log_warn("llama-server failed to become ready within 30s"); return AutoStartOutcome::NotReady;
    }
}

}
