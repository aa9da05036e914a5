#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

enum class LogLevel { Info, Warn, Error };

// Diagnostics. A line goes to the log file (once open_log_file has named one) when its
// level is at least the file's level. It also goes to standard error when TAVREL_LOG is set
// in the environment, and a warning or an error does when standard error is a terminal.
// Never pass a secret: no token, password or verifier is ever logged.
void log(LogLevel, std::string const& message);
// For news the caller has already written to the terminal itself: the log file only.
void log_to_file_only(LogLevel, std::string const& message);
inline void log_info(std::string const& m)
{
    log(LogLevel::Info, m);
}
inline void log_warn(std::string const& m)
{
    log(LogLevel::Warn, m);
}
inline void log_error(std::string const& m)
{
    log(LogLevel::Error, m);
}

// The log file keeps at most this many bytes; the line that would pass it first moves the
// file to "<name>.1" (replacing an older one) and starts a new one.
inline constexpr std::uintmax_t LOG_FILE_CAP = 1024 * 1024;

// Appends from now on to `file` (created with mode 0600). A file that cannot be opened
// leaves the program without a log file; nothing fails.
void open_log_file(std::filesystem::path const& file, std::uintmax_t cap_bytes = LOG_FILE_CAP);
// The file lines go to; none when no file is open.
std::optional<std::filesystem::path> log_file_path();
void close_log_file();
void set_log_file_level(LogLevel);

// The configuration's logging.level: "warn"/"warning" and "error" (any letter case) raise
// the threshold; every other text ("info", "debug", "trace", …) logs from Info up.
LogLevel log_level_from_text(std::string_view);

// One line for whoever started the program, such as where it serves: standard output,
// written at once (a newline is added).
void announce(std::string const& line);

}
