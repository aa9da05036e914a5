#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {

enum class RuntimeState { Stopped, Starting, Running, Error };

struct RuntimeStatus {
    RuntimeState status = RuntimeState::Stopped;
    std::optional<uint32_t> pid;
    std::optional<uint16_t> port;
    std::optional<std::string> active_model_id;
    std::optional<std::string> started_at;
    std::optional<std::string> error;
};

}
