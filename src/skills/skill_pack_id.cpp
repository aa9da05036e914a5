#include "skills/skill_pack_id.hpp"

namespace tavrel {

namespace {

bool has_control_character(std::string_view id)
{
    for (size_t i = 0; i < id.size(); ++i) {
        auto c = static_cast<unsigned char>(id[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        // U+0080 to U+009F are encoded C2 80 to C2 9F.
        if (c == 0xC2 && i + 1 < id.size() && static_cast<unsigned char>(id[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

}

bool is_valid_skill_pack_id(std::string_view id)
{
    if (id.empty() || id == "." || id == "..")
        return false;
    if (id.find_first_of("/\\:") != std::string_view::npos)
        return false;
    return !has_control_character(id);
}

Result<void> check_skill_pack_id(std::string_view id)
{
    if (!is_valid_skill_pack_id(id))
        return fail(AppError::path("Invalid skill pack id: " + debug_quote(id)));
    return {};
}

std::filesystem::path skill_pack_folder(std::filesystem::path const& skills_dir, std::string_view id)
{
    return skills_dir / std::filesystem::path(std::string(id));
}

}
