#include "util/file_text.hpp"

#include <fstream>
#include <sstream>

namespace tavrel {

std::string read_file_text(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}
