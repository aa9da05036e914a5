#pragma once

#include "models/system_info.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {

// What the machine offers, in whole GiB rounded down. No GPU is probed.
struct HardwareProfile {
    std::uint32_t ram_gb = 0;
    std::uint32_t available_disk_gb = 0; // the largest free space of any one disk
    std::uint32_t cpu_cores = 0;
    bool gpu_available = false;
    std::optional<std::uint32_t> gpu_vram_gb;
    std::string cpu_model;
    std::optional<std::string> gpu_model;
};

HardwareProfile hardware_profile_from(HardwareSnapshot const&);
// A fresh reading of the machine; never fails.
HardwareProfile get_hardware_profile();

// {"ramGb", "availableDiskGb", "cpuCores", "gpuAvailable", "gpuVramGb", "cpuModel", "gpuModel"};
// absent GPU fields are written as null.
nlohmann::ordered_json to_json(HardwareProfile const&);

}
