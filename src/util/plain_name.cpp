/*
 * Accepts or refuses a name by quick tests on the whole name first, then by a byte scan for
 * control characters.
 */
#include "util/plain_name.hpp"

namespace tavrel {

namespace {

bool has_control_character(std::string_view name)
{
    for (size_t i = 0; i < name.size(); ++i) {
        // Where char is signed, a byte such as 0xC3 would be negative and fall under 0x20.
        auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        // U+0080 to U+009F are encoded C2 80 to C2 9F.
        if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

}

bool is_plain_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    if (name.find_first_of("/\\:") != std::string_view::npos)
        return false;
    return !has_control_character(name);
}

}
