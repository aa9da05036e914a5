#pragma once

#include "db/records/hardware_requirements.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// One row of installed_models as the window lists it.
struct InstalledModel {
    std::string id;
    std::string name;
    std::string version;
    std::uint64_t size = 0;
    std::string description;
    std::vector<std::string> capabilities;
    HardwareRequirements hardware_requirements;
    std::string release_date;
    std::string install_date;
    std::optional<std::string> last_used_date;
    std::uint64_t storage_used = 0;
    std::vector<std::string> installed_extensions;

    bool operator==(InstalledModel const&) const = default;
};

// Keys in declared order, camelCase; lastUsedDate null when absent.
void to_json(nlohmann::ordered_json&, InstalledModel const&);

// One element of the Manager API's model list.
struct ApiModelEntry {
    std::string id;
    std::string name;
    bool active = false;
    std::uint64_t size_bytes = 0;
    std::optional<std::string> quantization;

    bool operator==(ApiModelEntry const&) const = default;
};

// id, name, active, sizeBytes, quantization (null when absent).
void to_json(nlohmann::ordered_json&, ApiModelEntry const&);

}
