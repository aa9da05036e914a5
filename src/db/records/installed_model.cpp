/*
 * Writes the model records as JSON objects whose keys keep the order of the assignments, because
 * ordered_json preserves insertion order.
 */
#include "db/records/installed_model.hpp"

#include "util/json_or_null.hpp"

namespace tavrel {

void to_json(nlohmann::ordered_json& j, HardwareRequirements const& r)
{
    j = nlohmann::ordered_json::object();
    j["minRamGb"] = r.min_ram_gb;
    j["minDiskGb"] = r.min_disk_gb;
    j["minCpuCores"] = r.min_cpu_cores;
    j["gpuRequired"] = r.gpu_required;
    // or_null keeps the key present, so an absent figure reads as null rather than as 0.
    j["minVramGb"] = or_null(r.min_vram_gb);
}

void to_json(nlohmann::ordered_json& j, InstalledModel const& m)
{
    j = nlohmann::ordered_json::object();
    j["id"] = m.id;
    j["name"] = m.name;
    j["version"] = m.version;
    j["size"] = m.size;
    j["description"] = m.description;
    j["capabilities"] = m.capabilities;
    j["hardwareRequirements"] = m.hardware_requirements;
    j["releaseDate"] = m.release_date;
    j["installDate"] = m.install_date;
    j["lastUsedDate"] = or_null(m.last_used_date);
    j["storageUsed"] = m.storage_used;
    // map_installed_model_row does not fill this list, so models loaded by it show an empty array
    // here.
    j["installedExtensions"] = m.installed_extensions;
}

void to_json(nlohmann::ordered_json& j, ApiModelEntry const& e)
{
    j = nlohmann::ordered_json::object();
    j["id"] = e.id;
    j["name"] = e.name;
    j["active"] = e.active;
    j["sizeBytes"] = e.size_bytes;
    j["quantization"] = or_null(e.quantization);
}

}
