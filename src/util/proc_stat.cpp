#include "util/proc_stat.hpp"

#include <fstream>
#include <sstream>

namespace tavrel {

std::optional<std::string> proc_stat_field(uint32_t pid, int number)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string stat = text.str();
    // The command name may hold blanks and parentheses: the fields go on after the last ')'.
    auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos || number < 3)
        return std::nullopt;
    std::istringstream fields(stat.substr(close_paren + 1));
    std::string field;
    for (int index = 3; index <= number; ++index)
        if (!(fields >> field))
            return std::nullopt;
    return field;
}

}
