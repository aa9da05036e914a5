#pragma once

#include "errors/result.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavrel {

struct AppState;
struct Config;

// The configuration values the runtime's starters use, copied under the read lock.
struct RuntimeSettings {
    std::optional<std::string> active_model_id;
    std::optional<std::string> binary_path;
    std::string host;
    uint16_t port = 0;
    uint32_t context_size = 0;
    bool auto_start = false;
};

RuntimeSettings read_runtime_settings(AppState&);

// Changes the live configuration under the write lock: the change is made on a copy, the
// copy is written to config.json, and only a successful write makes it the live one. A
// failed write changes neither memory nor the file and is returned.
Result<void> change_config(AppState&, std::function<void(Config&)> const& change);

}
