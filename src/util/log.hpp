#pragma once

#include <string>

namespace tavrel {

enum class LogLevel { Info, Warn, Error };

// Diagnostics. Nothing is written unless TAVREL_LOG is set in the environment
// (then to standard error). Never pass a secret.
void log(LogLevel, std::string const& message);
inline void log_info(std::string const& m) { log(LogLevel::Info, m); }
inline void log_warn(std::string const& m) { log(LogLevel::Warn, m); }
inline void log_error(std::string const& m) { log(LogLevel::Error, m); }

}
