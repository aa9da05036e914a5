#include "util/proc_stat.hpp"

#include "util/file_text.hpp"
#include "util/unicode_text.hpp"

namespace tavrel {

std::optional<std::string> proc_stat_field(uint32_t pid, int number)
{
    std::string stat = read_file_text("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold blanks and parentheses: the fields go on after the last ')'.
    auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos || number < 3)
        return std::nullopt;
    auto fields = split_white_space(std::string_view(stat).substr(close_paren + 1));
    auto index = static_cast<size_t>(number - 3);
    if (index >= fields.size())
        return std::nullopt;
    return std::string(fields[index]);
}

}
