#pragma once

#include "config/data_paths.hpp"
#include "errors/app_error.hpp"
#include "errors/result.hpp"
#include "runtime/readiness.hpp"
#include "runtime/runtime_status.hpp"
#include "runtime/server_record.hpp"
#include "runtime/ticket_queue.hpp"
#include "util/clock.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tavrel {

class AppHandle;
class DatabaseHandle;
class LiveConfig;
class RuntimeChild;
struct ChildExit;
struct LaunchSettings;

// How a start of llama-server ended.
enum class StartOutcome {
    AlreadyRunning,    // the server was running; nothing was done
    NoActiveModel,     // activeModelId is not set
    ModelNotInstalled, // no stored path for the active model (or the lookup failed)
    ProgramNotFound,   // find_llama_server failed; `lookup_error` holds its error
    SpawnFailed,       // the process could not be created; `detail` is the system's text
    NotReady,          // no answer within the attempts, or the server exited while loading
    Cancelled,         // a later stop or switch (or the program's exit) came first
    Ready,
};

struct StartResult {
    StartOutcome outcome = StartOutcome::NotReady;
    RuntimeStatus status; // the status this start left (a copy)
    std::string model_id; // from NoActiveModel on: the active model's id
    std::string program;  // SpawnFailed: the program path
    std::string detail;   // SpawnFailed: the system's error text
    // NotReady: how the server ended, when it ended by itself, and the last lines of its
    // runtime.log ("llama-server exited with status 1; the end of runtime.log: …"); empty
    // when neither is known.
    std::string failure_detail;
    std::optional<AppError> lookup_error;
    uint32_t pid = 0;
    uint16_t port = 0;
};

struct StartOptions {
    RuntimeWaits waits;
    // The status's error text when the server did not answer in time; when none,
    // "Runtime failed to become ready within {the wait}".
    std::optional<std::string> not_ready_error;
    // After "starting" has been written, with the model id.
    std::function<void(std::string const&)> on_starting;
    // After "running" has been written, while the status lock is still held.
    std::function<void(RuntimeStatus const&)> on_running;
};

// How the start-up task ended.
enum class AutoStartOutcome {
    NotWanted,      // autoStartRuntime off or no active model
    AlreadyRunning, // running, or another start was under way (its outcome counts)
    NoModelPath,
    ProgramNotFound,
    SpawnFailed,
    NotReady,  // the server was killed again
    Cancelled, // a stop, a switch or the program's exit came first
    Ready,
};

// " (" + failure_detail + ")", or nothing when the detail is empty: what a failed start's
// message ends with.
std::string failure_detail_suffix(StartResult const&);

// The errors of a start or switch that a later request cut short.
AppError start_cancelled_error();
AppError switch_cancelled_error();

// The one owner of the llama-server child, its status and every change to them. Start,
// stop, switch, the start-up task and the program's exit are transitions applied one after
// another in the order they arrive (each blocks its caller until its turn has come and
// gone). A stop, a switch or the exit cuts short the readiness wait of a start or switch
// that came before it; a start that arrives while another start is under way waits for that
// start's outcome and shares it. The status follows the child: when the server exits by
// itself, the status becomes "stopped" (exit status 0) or "error" naming the exit status or
// signal, and runtime_status_changed is emitted.
class RuntimeSupervisor {
public:
    // Reads the installed models' files from `db` and the runtime's settings from `config`,
    // keeps its log and record under `paths`, and stamps a running server's start time from
    // `clock`; all of them outlive it.
    RuntimeSupervisor(DataPaths const& paths, std::shared_ptr<DatabaseHandle> db, LiveConfig& config,
        UtcClock const& clock);
    ~RuntimeSupervisor();
    RuntimeSupervisor(RuntimeSupervisor const&) = delete;
    RuntimeSupervisor& operator=(RuntimeSupervisor const&) = delete;

    RuntimeStatus status() const;
    // The status, once the end of a server that is ending has been recorded: a caller whose
    // connection to the server broke asks this, and learns how the server ended instead of
    // finding it "running" for the moment its exit takes to be noticed.
    RuntimeStatus settled_status() const;
    bool running() const;
    std::optional<uint32_t> child_pid() const;

    // Where the events of a server's own exit go (the window, or nowhere).
    void attach_events(std::weak_ptr<AppHandle>);

    // Starts llama-server on the active model unless it runs: writes starting, launches,
    // waits for readiness and writes running or error.
    StartResult start(StartOptions const&);
    // Ends the server and waits for its exit; the status becomes stopped. Returns it.
    RuntimeStatus stop();
    // Makes the model active (memory and config.json), stops the running server (then
    // pauses), starts llama-server on the model's file and waits until it answers. Emits
    // runtime_status_changed "switching" and "running" through `events` when it is given.
    Result<void> switch_model(std::string const& model_id, AppHandle* events, RuntimeWaits const&);
    // The start-up task: after the delay, starts llama-server on the active model when
    // manager.autoStartRuntime is set and nothing runs. Records only a successful start and
    // sends no events; its other traces are diagnostics.
    AutoStartOutcome auto_start(RuntimeWaits const&);

    // The program's exit: cuts short every waiting transition and refuses later starts.
    void begin_shutdown();
    // begin_shutdown, then ends the server and waits for it. Idempotent.
    void shutdown();

    // Start-up: ends a server that an earlier run of the program left behind, when the
    // record names it exactly.
    StaleServer end_stale_server();
    std::filesystem::path record_file() const;

    // Tests: replaces the status without touching the child.
    void overwrite_status_for_testing(RuntimeStatus);

private:
    struct SharedStart;
    struct StartPlan;
    struct PreparedStart;

    bool superseded(uint64_t ticket) const { return m_queue.superseded(ticket); }
    bool pause(uint64_t ticket, std::chrono::milliseconds length) { return m_queue.pause(ticket, length); }

    StartResult join_or_start(std::function<StartResult(uint64_t)> const& body, bool* joined);
    tl::expected<PreparedStart, StartResult> prepare_start(uint64_t ticket);
    Result<LaunchSettings> launch_settings(std::string const& model_path);
    StartResult start_on_turn(uint64_t ticket, StartOptions const&);
    StartResult launch_and_wait(uint64_t ticket, LaunchSettings const&, std::string const& model_id, StartPlan const&);
    AutoStartOutcome auto_start_on_turn(uint64_t ticket, RuntimeWaits const&, StartResult& shared);
    Result<void> switch_on_turn(uint64_t ticket, std::string const& model_id, AppHandle* events, RuntimeWaits const&);

    bool stop_child();
    void write_status(RuntimeStatus);
    void on_child_exit(uint64_t serial, ChildExit const&);

    DataPaths const& m_paths;
    std::shared_ptr<DatabaseHandle> const m_db;
    LiveConfig& m_config;
    UtcClock const& m_clock;

    mutable std::mutex m_mutex; // the status, the child and what is known of its exit
    RuntimeStatus m_status;
    std::unique_ptr<RuntimeChild> m_child;
    std::weak_ptr<AppHandle> m_events;

    TicketQueue m_queue; // the order of transitions
};

}
