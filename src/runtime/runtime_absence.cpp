/*
 * Turns the runtime's state into a sentence for the user, consulting the lookup result only when
 * the state is Stopped.
 */
#include "runtime/runtime_absence.hpp"

namespace tavrel {

std::optional<std::string> runtime_absence_reason(RuntimeStatus const& status, Result<std::string> const& lookup)
{
    switch (status.status) {
    case RuntimeState::Running: return std::nullopt;
    case RuntimeState::Starting: return "The runtime is still starting.";
    case RuntimeState::Error:
        if (status.error)
            return "The runtime's last error: " + *status.error;
        return std::nullopt;
    case RuntimeState::Stopped:
        if (!lookup)
            return lookup.error().text();
        return std::nullopt;
    }
    // Reached only when the status matches none of the cases above.
    return std::nullopt;
}

}
