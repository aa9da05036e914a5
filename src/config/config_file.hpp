#pragma once

#include "config/config.hpp"
#include "errors/result.hpp"

#include <filesystem>

namespace tavrel {

// The one writer of config.json: the pretty text goes to "config.json.tmp" beside it,
// is flushed to disk, and is renamed over the old file, so a failed write never leaves a
// truncated config.json (the old one stays whole). Io on failure.
Result<void> save_config_file(std::filesystem::path const& config_file, Config const& config);

// Start-up: reads config.json; when it is missing writes the defaults; when it does not
// read prints "Warning: config.json is invalid, using defaults" to stderr and uses the
// defaults, leaving the file untouched. Io when the missing file cannot be written or an
// existing one cannot be read.
Result<Config> load_or_create_config(std::filesystem::path const& config_file);

// The temporary file's path: config_file with its extension replaced by "json.tmp".
std::filesystem::path config_temp_path(std::filesystem::path const& config_file);

}
