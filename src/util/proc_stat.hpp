#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {

// Field `number` (counted from 1, as proc(5) does; from 3 on, after "pid (comm)") of
// /proc/PID/stat; none when the process is gone or the line is shorter.
std::optional<std::string> proc_stat_field(uint32_t pid, int number);

}
