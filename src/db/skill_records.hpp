#pragma once

#include "db/database.hpp"
#include "db/records/skill_pack.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// Operations on installed_skill_packs, a table created on demand; each is one with_db call.

Result<void> ensure_skill_packs_table(DatabaseHandle&);

// None also when the statement fails (the table missing among others).
Result<std::optional<std::string>> find_skill_pack_path(DatabaseHandle&, std::string const& pack_id);

// In installation order (a re-installed pack counts as the newest); an empty list when the
// statement fails; unreadable rows are left out.
Result<std::vector<SkillPack>> load_skill_packs(DatabaseHandle&);
// The same rows; a failed statement is a failure.
Result<std::vector<SkillPack>> read_skill_packs(DatabaseHandle&);

// Removing no row is a success; a missing table is a failure.
Result<void> delete_skill_pack(DatabaseHandle&, std::string const& pack_id);

// The values of an installed pack; keywords_json is stored as the installer received it.
struct SkillPackRow {
    std::string id;
    std::string name;
    std::string version;
    std::string skill_type;
    std::string keywords_json;
    std::string system_prompt;
    std::string rules;
    std::string description;
    std::filesystem::path local_path;
};

// Replaces a row with the same id as a whole, installed_at included.
Result<void> upsert_skill_pack(DatabaseHandle&, SkillPackRow const&);

// Ids in ascending byte order.
Result<std::vector<std::string>> list_skill_pack_ids(DatabaseHandle&);

// Every installed pack as the page lists it, in ascending id order: id, name, version, type,
// keywords (a list; unreadable stored keywords read as none), systemPrompt, rules, description.
Result<nlohmann::ordered_json> list_installed_skill_packs(DatabaseHandle&);

}
