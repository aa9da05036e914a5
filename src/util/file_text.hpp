#pragma once

#include <filesystem>
#include <string>

namespace tavrel {

// Every byte of the file; empty when it is missing or cannot be read (a file of /proc, a
// record another process may be replacing).
std::string read_file_text(std::filesystem::path const&);

}
