#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace tavrel {

// What commands and background tasks may ask of the running application: send an
// event to every window, end the program, restart it. The window shell, the headless
// road and the tests each provide one.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Queues an event for every window. Never waits for the interface: callers may hold locks.
    virtual void emit(std::string const& event, nlohmann::ordered_json const& payload) = 0;
    // Asks the event loop to end the program with this status.
    virtual void exit(int status) = 0;
    // Replaces the running program with a fresh start of the same executable and arguments.
    virtual void restart() = 0;
};

// Drops every event; exit and restart do nothing. For tools and tests that need a handle.
class NullAppHandle final : public AppHandle {
public:
    void emit(std::string const&, nlohmann::ordered_json const&) override { }
    void exit(int) override { }
    void restart() override { }
};

}
