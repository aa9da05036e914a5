#pragma once

#include "runtime/process_spawn.hpp"

#include <chrono>
#include <cstdint>
#include <memory>

namespace tavrel {

struct ChildWatch;

// Tells whether a child has exited; stays valid after the child's handle is gone.
class ExitWatch {
public:
    explicit ExitWatch(std::shared_ptr<ChildWatch const> watch);
    bool exited() const;

private:
    std::shared_ptr<ChildWatch const> m_watch;
};

// The handle of one running llama-server. A reaper thread waits on the process from
// the start, so it never stays a zombie. Dropping the handle kills the process at once
// (SIGKILL) without waiting; stop() kills it and waits until it has been reaped.
class RuntimeChild {
public:
    static tl::expected<std::unique_ptr<RuntimeChild>, int> spawn(SpawnRequest const&);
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
