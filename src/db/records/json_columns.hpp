#pragma once

#include "db/records/hardware_requirements.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// Readers of the JSON texts stored in table columns. A text reads only when it holds exactly
// one JSON value of the expected shape with nothing but white space around it.

// A JSON array whose elements are all strings.
std::optional<std::vector<std::string>> read_text_list(std::string_view text);

// An object with minRamGb, minDiskGb, minCpuCores (whole numbers 0 to 4294967295),
// gpuRequired (boolean) and an optional minVramGb (missing or null: absent); other keys are
// skipped. An array of the five values in that order reads the same way.
std::optional<HardwareRequirements> read_hardware_requirements(std::string_view text);

}
