#pragma once

#include "runtime/process_spawn.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavrel {

struct ChildWatch;

// How a child ended, from waitid: a normal exit with its status, or a signal.
struct ChildExit {
    bool signalled = false;
    int code = 0; // the exit status, or the signal number

    bool clean() const { return !signalled && code == 0; }
    // "llama-server exited with status 3", "llama-server was killed by signal 9 (SIGKILL)".
    std::string describe(std::string const& program) const;
};

// Runs on the reaper thread when the child has exited, while it is still a zombie (so its
// process id cannot have been handed out again yet).
using ChildExitHandler = std::function<void(uint64_t serial, ChildExit)>;

// Tells whether a child has exited; stays valid after the child's handle is gone.
class ExitWatch {
public:
    explicit ExitWatch(std::shared_ptr<ChildWatch const> watch);
    bool exited() const;
    // How it ended, once it has.
    std::optional<ChildExit> exit() const;
    // True once the process has begun to end: from the moment the kernel takes it down (a
    // fatal signal, its own exit), before it is a zombie. Its sockets close only after
    // that moment, so a peer that saw them close finds it ending.
    bool ending() const;
    // Waits until the exit handler has returned, at most `limit`; true when it has.
    bool wait_handled(std::chrono::milliseconds limit) const;

private:
    std::shared_ptr<ChildWatch const> m_watch;
};

// The handle of one running llama-server. The child is tied to this program (it gets
// SIGKILL when the program ends, however it ends). A reaper thread waits on the process
// from the start, so it never stays a zombie. Dropping the handle kills the process at once
// (SIGKILL) without waiting; stop() kills it and waits until it has been reaped.
class RuntimeChild {
public:
    static tl::expected<std::unique_ptr<RuntimeChild>, int> spawn(SpawnRequest const&, ChildExitHandler on_exit = {});
    ~RuntimeChild();
    RuntimeChild(RuntimeChild const&) = delete;
    RuntimeChild& operator=(RuntimeChild const&) = delete;

    uint32_t pid() const;
    // Unique for every child this program starts (process ids can come back).
    uint64_t serial() const { return m_serial; }
    ExitWatch watch() const;

    void kill();
    void stop();
    // True when the process was reaped within the time.
    bool wait_reaped(std::chrono::milliseconds limit);

private:
    RuntimeChild(std::shared_ptr<ChildWatch> watch, uint64_t serial);

    std::shared_ptr<ChildWatch> m_watch;
    uint64_t m_serial;
};

}
