#pragma once

#include "config/config.hpp"
#include "errors/result.hpp"

#include <filesystem>
#include <functional>

namespace tavrel {

// The one writer of config.json: the pretty text goes to "config.json.tmp" beside it,
// is flushed to disk, and is renamed over the old file, so a failed write never leaves a
// truncated config.json (the old one stays whole). A config.json that cannot be read as a
// configuration (not a regular file, not UTF-8, not a valid document) is first moved to
// "config.json.invalid", replacing an older one, and the move is reported on stderr and in
// the log: the user's file is never written over. Io on failure, with nothing changed.
Result<void> save_config_file(std::filesystem::path const& config_file, Config const& config);

// Every change of the live configuration goes this way: `change` edits a copy (or refuses
// with its error), the copy is written with save_config_file, and only when the write
// succeeded does it replace `live`. The caller holds the configuration's write lock.
Result<void> commit_config_change(std::filesystem::path const& config_file, Config& live,
    std::function<Result<void>(Config&)> const& change);

// Start-up: reads config.json; when it is missing writes the defaults. When it cannot be
// read as a configuration (a directory, FIFO or other non-regular file, which is never
// opened; bytes that are not UTF-8; a rejected document) prints "Warning: config.json is
// invalid, using defaults" to stderr, logs why and uses the defaults, leaving the file
// untouched until the first write sets it aside. Io when the missing file cannot be
// written or an existing regular file cannot be opened or read.
Result<Config> load_or_create_config(std::filesystem::path const& config_file);

// The temporary file's path: config_file with its extension replaced by "json.tmp".
std::filesystem::path config_temp_path(std::filesystem::path const& config_file);
// Where an unreadable config.json is kept: the same name with ".invalid" added.
std::filesystem::path config_invalid_path(std::filesystem::path const& config_file);

}
