#include "util/proc_stat.hpp"

#include "util/file_text.hpp"

#include <sstream>

namespace tavrel {

std::optional<std::string> proc_stat_field(uint32_t pid, int number)
{
    std::string stat = read_file_text("/proc/" + std::to_string(pid) + "/stat");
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
