/*
 * Limits pack ids to plain names and maps them to folders; the join itself checks nothing, so
 * check ids first.
 */
#include "skills/skill_pack_id.hpp"

#include "util/plain_name.hpp"

namespace tavrel {

Result<void> check_skill_pack_id(std::string_view id)
{
    if (!is_plain_name(id))
        return fail(AppError::path("Invalid skill pack id: " + debug_quote(id)));
    return {};
}

std::filesystem::path skill_pack_folder(std::filesystem::path const& skills_dir, std::string_view id)
{
    return skills_dir / std::filesystem::path(std::string(id));
}

}
