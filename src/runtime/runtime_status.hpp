#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

enum class RuntimeState { Stopped, Starting, Running, Error };

// "stopped", "starting", "running", "error".
std::string_view runtime_state_text(RuntimeState);

// The one record of the local server's state, kept by the RuntimeSupervisor behind its mutex.
struct RuntimeStatus {
    RuntimeState status = RuntimeState::Stopped;
    std::optional<uint32_t> pid;
    std::optional<uint16_t> port;
    std::optional<std::string> active_model_id;
    std::optional<std::string> started_at;
    std::optional<std::string> error;
    // Running: the context of the server's slot in tokens, as it reported it (else as it was
    // started with). Not part of the status's JSON.
    std::optional<uint32_t> context_size;

    bool operator==(RuntimeStatus const&) const = default;
};

// {"status","pid","port","activeModelId","startedAt","error"} in this order, every key
// present, an empty field as null.
nlohmann::ordered_json runtime_status_json(RuntimeStatus const&);

}
