/*
 * Runs llama-server as a child process and applies starts, stops, switches and the shutdown one at
 * a time by tickets from m_queue. Starts, switches and the auto-start meet in launch_and_wait,
 * which launches the server, stores the child, waits for an answer and records the end. m_mutex
 * guards the status, the child and the event target; it is released before a child is stopped and
 * during the readiness wait, because the exit callback needs it. That callback, on_child_exit,
 * records only the exit of a server that is current and running.
 */
#include "runtime/runtime_supervisor.hpp"

#include "config/config.hpp"
#include "config/live_config.hpp"
#include "db/database.hpp"
#include "db/model_records.hpp"
#include "events/app_handle.hpp"
#include "runtime/llama_server.hpp"
#include "runtime/model_switch.hpp"
#include "runtime/runtime_child.hpp"
#include "runtime/runtime_log.hpp"
#include "runtime/runtime_log_writer.hpp"
#include "runtime/runtime_settings.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

#include <nlohmann/json.hpp>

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

// How a start that did not come up ended: the server's own exit, when it ended by itself,
// and the last lines of runtime.log once all of its output is there.
std::string start_failure_detail(std::optional<ChildExit> const& exit, OutputLogged& logged,
    std::filesystem::path const& log_file)
{
    std::string detail = exit ? exit->describe("llama-server") : std::string();
    logged.wait_for(std::chrono::seconds(2)); // the server is gone: its last output follows at once
    auto tail = read_log_tail(log_file, 5);
    if (tail.empty())
        return detail;
    std::string lines;
    for (auto const& line : tail)
        lines += (lines.empty() ? "" : " | ") + line;
    // With an exit text of "llama-server exited with status 1" and the log lines a and b, this
    // gives "llama-server exited with status 1; the end of runtime.log: a | b"; without an exit,
    // only the part after the semicolon.
    return detail + (detail.empty() ? "" : "; ") + "the end of runtime.log: " + lines;
}

}

std::string failure_detail_suffix(StartResult const& result)
{
    return result.failure_detail.empty() ? std::string() : " (" + result.failure_detail + ")";
}

AppError start_cancelled_error()
{
    return AppError::runtime("Runtime start was cancelled by a later request");
}
AppError switch_cancelled_error()
{
    return AppError::runtime("Model switch was cancelled by a later request");
}

// Carries one start's outcome to the starts that joined it. The starter fills `result` before it
// leaves the queue, and the joiners read it after join_or_enter returns.
struct RuntimeSupervisor::SharedStart : TicketQueue::Shared {
    StartResult result;
};

// What differs between the starters once the program and the model file are known.
struct RuntimeSupervisor::StartPlan {
    RuntimeWaits waits;
    // Off for a switch, which has already written starting itself, and for the auto-start, which
    // leaves the status alone until the server answers.
    bool record_starting = true;
    // When off, a failed launch or wait leaves the status as it stood before; a cancelled start
    // still writes stopped.
    bool record_failure = true;
    // Empty for a switch, so its spawn-failure record names no port.
    std::optional<uint16_t> starting_port; // in the starting and spawn-failure records
    std::string spawn_error_prefix = "Failed to spawn runtime: ";
    std::string not_ready_error;
    std::function<void(std::string const&)> on_starting;
    std::function<void(RuntimeStatus const&)> on_running; // under the status lock
};

// A start that may go ahead: what to launch, for which model.
struct RuntimeSupervisor::PreparedStart {
    LaunchSettings launch;
    std::string model_id;
};

namespace {

// One turn in the order of transitions, from arrival to return.
class Turn {
public:
    // Blocks until the turn has come. With `supersedes` set, the waits of earlier transitions are
    // cut short, so the turn comes sooner.
    Turn(TicketQueue& queue, bool supersedes)
        : m_queue(queue)
        , ticket(queue.enter(supersedes))
    {
    }
    // Leaves on every way out, early error returns and exceptions included; otherwise the
    // transitions queued behind would wait forever.
    ~Turn() { m_queue.leave(); }
    Turn(Turn const&) = delete;
    Turn& operator=(Turn const&) = delete;

private:
    TicketQueue& m_queue;

public:
    uint64_t const ticket;
};

}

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
    // The exit callback handed to launch_llama_server captures `this`, so the child has to be
    // ended before the members are destroyed.
    shutdown();
}

RuntimeStatus RuntimeSupervisor::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

RuntimeStatus RuntimeSupervisor::settled_status() const
{
    // A bound only a process stuck in its own end reaches.
    constexpr std::chrono::seconds exit_notice_limit { 10 };
    std::optional<ExitWatch> watch;
    {
        std::lock_guard lock(m_mutex);
        if (m_status.status != RuntimeState::Running || !m_child)
            return m_status;
        // Copied so that the wait below runs without m_mutex, which on_child_exit has to take
        // before it can record the exit.
        watch = m_child->watch();
    }
    if (watch->ending())
        watch->wait_handled(exit_notice_limit);
    // Read again instead of reusing the first look, because on_child_exit may have replaced the
    // status during the wait.
    return status();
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
    // Read beforehand because end_recorded_server reports only an outcome, while the log line
    // needs the pid.
    auto recorded = read_server_record(record_file());
    auto outcome = end_recorded_server(record_file());
    if (outcome == StaleServer::Ended)
        log_warn("Ended a llama-server left running by an earlier run (pid " + std::to_string(recorded->pid) + ")");
    return outcome;
}

// Ends the child but writes no status; that is left to the caller. Taking the child out under the
// lock first makes on_child_exit return early, so a requested stop is not recorded as the server's
// own exit.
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
    // Removed only once the process is gone: should the program die during the stop, the record
    // still lets end_stale_server find the server at the next start.
    remove_server_record(record_file());
    return true;
}

// Called with the serial of the server that ended. The exited child object stays in m_child until
// the next stop_child takes it out.
void RuntimeSupervisor::on_child_exit(uint64_t serial, ChildExit const& how)
{
    std::lock_guard lock(m_mutex);
    if (!m_child || m_child->serial() != serial)
        return; // a transition took it out and is stopping it
    if (m_status.status != RuntimeState::Running)
        return; // a start is still waiting for it and records the outcome itself
    remove_server_record(record_file());
    // Copied before m_status is replaced: after a clean exit the new status names no model, but
    // the event still must.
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
    // Sent while m_mutex is held, so a receiver must not call back into the supervisor from within
    // emit. Nothing is sent when no target was attached or it is already gone.
    if (auto events = m_events.lock())
        events->emit("runtime_status_changed", payload);
}

// Must run on the caller's turn, since it replaces m_child. It ends as Ready, SpawnFailed,
// Cancelled or NotReady, and in the last three no child is left behind.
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
    auto log_file = m_paths.logs_dir / "runtime.log";
    auto logged = std::make_shared<OutputLogged>();
    auto child = launch_llama_server(
        launch, log_file, [this](uint64_t serial, ChildExit how) { on_child_exit(serial, how); }, logged);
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
    // Taken before the child moves into m_child; from then on this function follows the process
    // through the watch and does not touch the child object.
    auto watch = (*child)->watch();
    // Written before the wait, so a server still loading its model can also be found by a later
    // run. Without a description of the process no record is written.
    if (auto described = describe_process(result.pid, launch.port))
        write_server_record(record_file(), *described, this_program());
    {
        std::lock_guard lock(m_mutex);
        m_child = std::move(*child);
    }

    // Ends on an answer, on the server's exit or when a later request overtakes the ticket. The
    // pauses between attempts go through the queue, so such a request need not wait for them to
    // run out.
    auto ready = wait_for_ready(
        launch.host, launch.port, plan.waits.ready_attempts, plan.waits,
        [&] { return watch.exited() || superseded(ticket); },
        [&](std::chrono::milliseconds length) { return pause(ticket, length); });
    // Checked once more because a stop or switch may have arrived just after the answer; the start
    // then ends as Cancelled although the server was up.
    if (ready && !superseded(ticket)) {
        auto running = status_record(RuntimeState::Running, model_id, launch.port);
        running.pid = result.pid;
        running.started_at = rfc3339(m_clock());
        // The server's own figure wins: launched with 8192 and reporting 4096, it is recorded as
        // 4096. Without a report 8192 is recorded, and a launch value of 0 leaves the field empty.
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

    // Read before stop_child, or the end caused by our own stop could pass for the server ending
    // by itself.
    auto exit = watch.exit();
    stop_child();
    if (superseded(ticket)) {
        // Written whatever the plan says about records: the child is gone, and the starting status
        // must not outlive it.
        write_status(RuntimeStatus {});
        result.outcome = StartOutcome::Cancelled;
    } else {
        if (plan.record_failure) {
            // Uses the launch port, not starting_port: a server was launched here, so the record
            // of a switch names its port too.
            auto failed = status_record(RuntimeState::Error, model_id, launch.port);
            failed.error = exit ? exit->describe("llama-server") : plan.not_ready_error;
            write_status(failed);
        }
        result.outcome = StartOutcome::NotReady;
        result.failure_detail = start_failure_detail(exit, *logged, log_file);
    }
    result.status = status();
    return result;
}

// Runs `body` on a new ticket, or, when a start is already under way, waits for it and returns its
// result without calling `body`.
StartResult RuntimeSupervisor::join_or_start(std::function<StartResult(uint64_t)> const& body, bool* joined)
{
    auto share = std::make_shared<SharedStart>();
    if (auto other = m_queue.join_or_enter(share)) {
        if (joined)
            *joined = true;
        return static_cast<SharedStart const&>(*other).result;
    }
    // Ends the turn and hands the outcome to the starts that joined, also on an exception.
    struct Finish {
        TicketQueue& queue;
        std::shared_ptr<SharedStart> const& share;
        // If `body` throws, the joiners get the default StartResult, whose outcome is NotReady.
        ~Finish() { queue.leave_shared(share); }
    } finish { m_queue, share };
    share->result = body(share->ticket);
    return share->result;
}

StartResult RuntimeSupervisor::start(StartOptions const& options)
{
    return join_or_start([&](uint64_t ticket) { return start_on_turn(ticket, options); }, nullptr);
}

Result<LaunchSettings> RuntimeSupervisor::launch_settings(std::string const& model_path)
{
    auto settings = read_runtime_settings(m_config);
    auto program = TRY(find_llama_server(settings.binary_path, m_paths.runtimes_dir));
    return LaunchSettings { program, model_path, settings.host, settings.port, settings.context_size };
}

// Every start's opening on its turn: not overtaken, not running, then the settings, the
// active model's file and the program.
tl::expected<RuntimeSupervisor::PreparedStart, StartResult> RuntimeSupervisor::prepare_start(uint64_t ticket)
{
    StartResult result;
    result.status = status();
    // Copies the result as filled so far: the early outcomes carry only the status, those after
    // the settings were read also the model id and port.
    auto stop_with = [&](StartOutcome outcome) {
        result.outcome = outcome;
        return tl::unexpected(result);
    };
    // The ticket may have been overtaken while it waited for its turn; nothing has been launched
    // yet, so there is nothing to undo.
    if (superseded(ticket))
        return stop_with(StartOutcome::Cancelled);
    if (result.status.status == RuntimeState::Running)
        return stop_with(StartOutcome::AlreadyRunning);
    auto settings = read_runtime_settings(m_config);
    if (!settings.active_model_id)
        return stop_with(StartOutcome::NoActiveModel);
    result.model_id = *settings.active_model_id;
    result.port = settings.port;
    auto model_path = find_model_path(*m_db, result.model_id);
    if (!model_path || !*model_path)
        return stop_with(StartOutcome::ModelNotInstalled);
    auto launch = launch_settings(**model_path);
    if (!launch) {
        result.lookup_error = launch.error();
        return stop_with(StartOutcome::ProgramNotFound);
    }
    return PreparedStart { *launch, result.model_id };
}

StartResult RuntimeSupervisor::start_on_turn(uint64_t ticket, StartOptions const& options)
{
    auto prepared = prepare_start(ticket);
    if (!prepared)
        return prepared.error();
    StartPlan plan;
    plan.waits = options.waits;
    plan.starting_port = prepared->launch.port;
    // Built from the waits in use, so the message names the time that was really allowed.
    plan.not_ready_error = options.not_ready_error.value_or(
        "Runtime failed to become ready within " + wait_in_words(ready_wait(options.waits)));
    plan.on_starting = options.on_starting;
    plan.on_running = options.on_running;
    return launch_and_wait(ticket, prepared->launch, prepared->model_id, plan);
}

RuntimeStatus RuntimeSupervisor::stop()
{
    // Entering cuts short a start or switch in its readiness wait, then waits until it has left
    // the queue; the child is touched only after that.
    Turn turn(m_queue, true);
    stop_child();
    // Written even when there was no child, so a stop also clears an earlier error.
    write_status(RuntimeStatus {});
    return RuntimeStatus {};
}

void RuntimeSupervisor::begin_shutdown()
{
    m_queue.close();
}

void RuntimeSupervisor::shutdown()
{
    begin_shutdown();
    Turn turn(m_queue, true);
    // Without a child the status stays as it is, so a recorded error survives the shutdown and a
    // second call changes nothing.
    if (stop_child())
        write_status(RuntimeStatus {});
}

Result<void> RuntimeSupervisor::switch_model(std::string const& model_id, AppHandle* events, RuntimeWaits const& waits)
{
    Turn turn(m_queue, true);
    return switch_on_turn(turn.ticket, model_id, events, waits);
}

// The checks come before any change: until set_active_model succeeds, the old model stays active
// and its server keeps running.
Result<void> RuntimeSupervisor::switch_on_turn(uint64_t ticket, std::string const& model_id, AppHandle* events,
    RuntimeWaits const& waits)
{
    if (superseded(ticket))
        return fail(switch_cancelled_error());
    auto model_path = TRY(find_model_path_for_switch(*m_db, model_id));
    std::error_code ec;
    // The overload with `ec` does not throw; a path that cannot be examined counts as not found.
    if (!std::filesystem::exists(model_path, ec))
        return fail(AppError::runtime("Model file not found: " + model_path + ". Please reinstall the model."));
    TRY(set_active_model(*m_db, m_config, model_id));
    // The pause follows only when a server was really stopped; a switch from an idle state goes
    // straight on.
    if (stop_child())
        pause(ticket, waits.switch_pause);
    // The old server is already gone here, so the status has to become stopped. The new model
    // stays the active one.
    if (superseded(ticket)) {
        write_status(RuntimeStatus {});
        return fail(switch_cancelled_error());
    }
    write_status(status_record(RuntimeState::Starting, model_id, std::nullopt));
    emit_change(events, model_id, "switching");

    // Looked up after the old server was stopped, so a failure here leaves no server running and
    // the status at error.
    auto launch = launch_settings(model_path);
    if (!launch) {
        auto failed = status_record(RuntimeState::Error, model_id, std::nullopt);
        failed.error = launch.error().text();
        write_status(failed);
        return fail(launch.error());
    }
    StartPlan plan;
    plan.waits = waits;
    plan.record_starting = false;
    plan.spawn_error_prefix = "Failed to start runtime: ";
    plan.not_ready_error = "Model failed to load within " + wait_in_words(ready_wait(waits));
    // Called by launch_and_wait with m_mutex held, right after running was stored, so the event
    // cannot come before the status it announces.
    plan.on_running = [&](RuntimeStatus const&) { emit_change(events, model_id, "running"); };
    auto result = launch_and_wait(ticket, *launch, model_id, plan);
    switch (result.outcome) {
    case StartOutcome::Ready: return {};
    case StartOutcome::SpawnFailed: return fail(AppError::runtime("Failed to start runtime: " + result.detail));
    case StartOutcome::Cancelled: return fail(switch_cancelled_error());
    // Of the outcomes launch_and_wait returns, only NotReady is left for this branch.
    default:
        return fail(AppError::runtime(
            "Model failed to load. It may be too large for your hardware." + failure_detail_suffix(result)));
    }
}

AutoStartOutcome RuntimeSupervisor::auto_start(RuntimeWaits const& waits)
{
    if (m_queue.closes_within(waits.auto_start_delay))
        return AutoStartOutcome::Cancelled;
    // Read after the delay, so a setting changed during it still counts.
    auto settings = read_runtime_settings(m_config);
    if (!settings.auto_start || !settings.active_model_id)
        return AutoStartOutcome::NotWanted;
    // An early way out that takes no ticket; prepare_start checks again on the turn, because
    // another start may come first.
    if (running())
        return AutoStartOutcome::AlreadyRunning;
    bool joined = false;
    AutoStartOutcome outcome = AutoStartOutcome::AlreadyRunning;
    // Two results leave the body: the returned StartResult goes to starts that join this one,
    // while the auto-start's own outcome travels through the captured variable.
    join_or_start(
        [&](uint64_t ticket) {
            StartResult shared;
            outcome = auto_start_on_turn(ticket, waits, shared);
            return shared;
        },
        &joined);
    return joined ? AutoStartOutcome::AlreadyRunning : outcome;
}

// `shared` is filled on every path, because a start that joined meanwhile receives it as its own
// result.
AutoStartOutcome RuntimeSupervisor::auto_start_on_turn(uint64_t ticket, RuntimeWaits const& waits, StartResult& shared)
{
    auto prepared = prepare_start(ticket);
    if (!prepared) {
        shared = prepared.error();
        switch (shared.outcome) {
        case StartOutcome::Cancelled: return AutoStartOutcome::Cancelled;
        case StartOutcome::AlreadyRunning: return AutoStartOutcome::AlreadyRunning;
        case StartOutcome::ProgramNotFound:
            log_info("Auto-starting llama-server runtime...");
            // Start-up has said why and what to do; this says what it meant for the auto-start.
            log_warn("Auto-start: llama-server was not found; the runtime was not started");
            return AutoStartOutcome::ProgramNotFound;
        // Covers a missing active model, possible when the setting was cleared after auto_start
        // read it, and a model without a stored path.
        default: log_info("Auto-starting llama-server runtime..."); return AutoStartOutcome::NoModelPath;
        }
    }
    log_info("Auto-starting llama-server runtime...");
    StartPlan plan;
    plan.waits = waits;
    plan.record_starting = false;
    plan.record_failure = false;
    shared = launch_and_wait(ticket, prepared->launch, prepared->model_id, plan);
    switch (shared.outcome) {
    case StartOutcome::Ready:
        log_info("llama-server started successfully on port " + std::to_string(prepared->launch.port));
        return AutoStartOutcome::Ready;
    case StartOutcome::SpawnFailed:
        log_warn("Failed to auto-start llama-server: " + shared.detail);
        return AutoStartOutcome::SpawnFailed;
    case StartOutcome::Cancelled: return AutoStartOutcome::Cancelled;
    default:
        log_warn("llama-server failed to become ready within " + wait_in_short(ready_wait(waits))
            + failure_detail_suffix(shared));
        return AutoStartOutcome::NotReady;
    }
}

}
