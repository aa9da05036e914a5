#pragma once

#include "errors/result.hpp"

#include <filesystem>
#include <string_view>

namespace tavrel {

// PathError naming the id when it is not a plain name (util/plain_name.hpp): the pack's
// folder must lie directly inside the skills directory.
Result<void> check_skill_pack_id(std::string_view id);

// The pack's folder: the skills directory joined with the id.
std::filesystem::path skill_pack_folder(std::filesystem::path const& skills_dir, std::string_view id);

}
