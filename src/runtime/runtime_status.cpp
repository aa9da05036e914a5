/*
 * Gives a RuntimeStatus its outward form: the state as a lowercase word and the record as a JSON
 * object.
 */
#include "runtime/runtime_status.hpp"

#include "util/json_or_null.hpp"

namespace tavrel {

std::string_view runtime_state_text(RuntimeState state)
{
    switch (state) {
    case RuntimeState::Stopped: return "stopped";
    case RuntimeState::Starting: return "starting";
    case RuntimeState::Running: return "running";
    case RuntimeState::Error: return "error";
    }
    // Reached only for a value that is none of the enumerators; leaving out a default case lets
    // compilers warn about a newly added one.
    return "stopped";
}

nlohmann::ordered_json runtime_status_json(RuntimeStatus const& status)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["status"] = std::string(runtime_state_text(status.status));
    out["pid"] = or_null(status.pid);
    out["port"] = or_null(status.port);
    out["activeModelId"] = or_null(status.active_model_id);
    out["startedAt"] = or_null(status.started_at);
    out["error"] = or_null(status.error);
    return out;
}

}
