/*
 * Turns one reading of the machine into a whole-GiB profile and writes that profile as JSON. The
 * conversion is kept apart from the reading, so it can be run on any snapshot without touching the
 * machine.
 */
#include "models/hardware_profile.hpp"

#include "util/json_or_null.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace tavrel {

namespace {

std::uint32_t whole_gib(std::uint64_t bytes)
{
    // The shift divides by 2^30 and drops the rest, so 17179869183 bytes, one short of 16 GiB,
    // gives 15. The cap comes before the cast, which would otherwise wrap.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes >> 30, std::numeric_limits<std::uint32_t>::max()));
}

}

HardwareProfile hardware_profile_from(HardwareSnapshot const& snapshot)
{
    HardwareProfile profile;
    profile.ram_gb = whole_gib(snapshot.total_memory_bytes);
    for (auto free : snapshot.disk_free_bytes)
        profile.available_disk_gb = std::max(profile.available_disk_gb, whole_gib(free));
    // One brand entry counts as one core.
    profile.cpu_cores = static_cast<std::uint32_t>(snapshot.cpu_brands.size());
    profile.cpu_model = snapshot.cpu_brands.empty() ? "Unknown CPU" : snapshot.cpu_brands.front();
    return profile;
}

HardwareProfile get_hardware_profile()
{
    return hardware_profile_from(read_hardware_snapshot());
}

nlohmann::ordered_json to_json(HardwareProfile const& p)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["ramGb"] = p.ram_gb;
    out["availableDiskGb"] = p.available_disk_gb;
    out["cpuCores"] = p.cpu_cores;
    out["gpuAvailable"] = p.gpu_available;
    out["gpuVramGb"] = or_null(p.gpu_vram_gb);
    out["cpuModel"] = p.cpu_model;
    out["gpuModel"] = or_null(p.gpu_model);
    return out;
}

}
