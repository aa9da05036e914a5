#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace tavrel {

// The minimum hardware a model needs.
struct HardwareRequirements {
    std::uint32_t min_ram_gb = 0;
    std::uint32_t min_disk_gb = 0;
    std::uint32_t min_cpu_cores = 0;
    bool gpu_required = false;
    std::optional<std::uint32_t> min_vram_gb;

    bool operator==(HardwareRequirements const&) const = default;
};

// minRamGb, minDiskGb, minCpuCores, gpuRequired, minVramGb (null when absent).
void to_json(nlohmann::ordered_json&, HardwareRequirements const&);

}
