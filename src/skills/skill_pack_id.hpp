#pragma once

#include "errors/result.hpp"

#include <filesystem>
#include <string_view>

namespace tavrel {

// A pack id is one plain path component: not empty, not "." or "..", without "/", "\",
// ":" and without control characters (a NUL would cut the path short).
bool is_valid_skill_pack_id(std::string_view id);

// PathError naming the id when it breaks the rule.
Result<void> check_skill_pack_id(std::string_view id);

// The pack's folder: the skills directory joined with the id.
std::filesystem::path skill_pack_folder(std::filesystem::path const& skills_dir, std::string_view id);

}
