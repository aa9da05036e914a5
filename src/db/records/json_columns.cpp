#include "db/records/json_columns.hpp"

#include <limits>
#include <nlohmann/json.hpp>

namespace tavrel {

namespace {

using Json = nlohmann::json;

std::optional<Json> parse_document(std::string_view text)
{
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> read_u32(Json const& value)
{
    if (!value.is_number_integer())
        return std::nullopt;
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    auto n = value.get<std::int64_t>();
    if (n < 0 || n > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

std::optional<HardwareRequirements> from_fields(Json const* ram, Json const* disk, Json const* cores, Json const* gpu,
    Json const* vram)
{
    if (!ram || !disk || !cores || !gpu || !gpu->is_boolean())
        return std::nullopt;
    HardwareRequirements r;
    auto ram_gb = read_u32(*ram), disk_gb = read_u32(*disk), cpu_cores = read_u32(*cores);
    if (!ram_gb || !disk_gb || !cpu_cores)
        return std::nullopt;
    r.min_ram_gb = *ram_gb;
    r.min_disk_gb = *disk_gb;
    r.min_cpu_cores = *cpu_cores;
    r.gpu_required = gpu->get<bool>();
    if (vram && !vram->is_null()) {
        r.min_vram_gb = read_u32(*vram);
        if (!r.min_vram_gb)
            return std::nullopt;
    }
    return r;
}

Json const* member(Json const& object, char const* key)
{
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}

std::optional<std::vector<std::string>> read_text_list(std::string_view text)
{
    auto value = parse_document(text);
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<std::string> list;
    for (auto const& element : *value) {
        if (!element.is_string())
            return std::nullopt;
        list.push_back(element.get<std::string>());
    }
    return list;
}

std::optional<HardwareRequirements> read_hardware_requirements(std::string_view text)
{
    auto value = parse_document(text);
    if (!value)
        return std::nullopt;
    if (value->is_array()) {
        if (value->size() != 5)
            return std::nullopt;
        auto const& a = *value;
        return from_fields(&a[0], &a[1], &a[2], &a[3], &a[4]);
    }
    if (!value->is_object())
        return std::nullopt;
    return from_fields(member(*value, "minRamGb"), member(*value, "minDiskGb"), member(*value, "minCpuCores"),
        member(*value, "gpuRequired"), member(*value, "minVramGb"));
}

}
