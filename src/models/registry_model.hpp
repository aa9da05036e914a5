#pragma once

#include "db/records/hardware_requirements.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// One entry of the model catalogue. The download address is not part of it: an
// installation reads it from the registry's reply itself.
struct RegistryModel {
    std::string id; // also the stem of the model's file name
    std::string name;
    std::string version;
    std::string description;
    std::vector<std::string> capabilities;
    std::string release_date;
    HardwareRequirements hardware_requirements;
    std::uint64_t size = 0; // download size in bytes

    bool operator==(RegistryModel const&) const = default;
};

// {"id", "name", "version", "size", "description", "capabilities", "hardwareRequirements", "releaseDate"}
nlohmann::ordered_json to_json(RegistryModel const&);

// What an entry without usable requirements gets: 4 GB memory, 3 GB disk, 2 cores, no GPU.
HardwareRequirements registry_default_requirements();

// Readers of one registry entry (a parsed JSON value). parse_registry_model gives
// nothing when the value is not an object with text "id", "name" and "version"; the
// other members fall back one by one: "sizeBytes" to 0 (also when negative, fractional
// or out of range; a decimal text is read), "description" and "releaseDate" to "",
// "capabilities" to [], "hardwareRequirements" to the registry defaults.
std::optional<RegistryModel> parse_registry_model(nlohmann::ordered_json const& entry);
std::optional<std::vector<std::string>> parse_capabilities(nlohmann::ordered_json const& value);
std::optional<HardwareRequirements> parse_hardware_requirements(nlohmann::ordered_json const& value);

// Compact JSON texts for the installed_models columns: ["a","b"] and
// {"minRamGb":4,"minDiskGb":3,"minCpuCores":2,"gpuRequired":false,"minVramGb":null}.
std::string capabilities_to_json(std::vector<std::string> const&);
std::string hardware_requirements_to_json(HardwareRequirements const&);

}
