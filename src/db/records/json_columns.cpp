/*
 * Reads JSON column text through json_text::read_text_as and reduces a failed read to nullopt, so
 * a caller learns that the text did not read but not why.
 */
#include "db/records/json_columns.hpp"

#include "json/reader.hpp"

namespace tavrel {

static json_text::ReadResult<void> read_json(json_text::Value& v, HardwareRequirements& r)
{
    return v.read_record("HardwareRequirements",
        { json_text::field("minRamGb", r.min_ram_gb), json_text::field("minDiskGb", r.min_disk_gb),
            json_text::field("minCpuCores", r.min_cpu_cores), json_text::field("gpuRequired", r.gpu_required),
            json_text::field("minVramGb", r.min_vram_gb) });
}

std::optional<std::vector<std::string>> read_text_list(std::string_view text)
{
    auto list = json_text::read_text_as<std::vector<std::string>>(text);
    if (!list)
        return std::nullopt;
    // Moves the strings out of the local result, which is about to go away, instead of copying
    // them.
    return std::move(*list);
}

std::optional<HardwareRequirements> read_hardware_requirements(std::string_view text)
{
    auto requirements = json_text::read_text_as<HardwareRequirements>(text);
    if (!requirements)
        return std::nullopt;
    return *requirements;
}

}
