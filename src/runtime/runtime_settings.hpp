#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {

class LiveConfig;

// The configuration values the runtime's starters use, copied under the read lock.
struct RuntimeSettings {
    std::optional<std::string> active_model_id;
    std::optional<std::string> binary_path;
    std::string host;
    uint16_t port = 0;
    uint32_t context_size = 0;
    bool auto_start = false;
};

RuntimeSettings read_runtime_settings(LiveConfig const&);

}
