#pragma once

#include "errors/result.hpp"
#include "runtime/runtime_status.hpp"

#include <optional>
#include <string>

namespace tavrel {

// Why no runtime answered, said after a failure to reach it: the runtime's own last error,
// that it is still starting, or, when it is stopped, why it cannot start (`lookup` is what
// find_llama_server gave). None while it runs, or when nothing more is known.
std::optional<std::string> runtime_absence_reason(RuntimeStatus const& status, Result<std::string> const& lookup);

}
