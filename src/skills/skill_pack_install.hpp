#pragma once

#include "errors/result.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

class DatabaseHandle;
struct SkillPackLimits;

// The fields of a catalogue entry, as the interface passes them.
struct SkillPackInstall {
    std::string id;
    std::string name;
    std::string version;
    std::string skill_type;
    std::string keywords; // JSON text, stored as given
    std::string system_prompt;
    std::string rules;
    std::string description;
    std::optional<std::string> download_url; // none or empty: nothing is downloaded
};

// Records the pack; with a download location, first downloads its gzip-compressed tar
// archive and unpacks it into <skills_dir>/<id> within the given limits. A
// failure leaves nothing of this installation on disk.
Result<void> install_skill_pack(DatabaseHandle&, std::filesystem::path const& skills_dir, SkillPackLimits const&,
    SkillPackInstall const&);

// Deletes the row, then skills/<id> whatever it holds; Io when it cannot be removed.
Result<void> uninstall_skill_pack(DatabaseHandle&, std::filesystem::path const& skills_dir, std::string const& id);

Result<std::vector<std::string>> get_installed_skill_ids(DatabaseHandle&);
// Every installed pack as the page lists it (list_installed_skill_packs of the records).
Result<nlohmann::ordered_json> get_installed_skill_packs(DatabaseHandle&);

}
