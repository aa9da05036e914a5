#pragma once

#include "errors/result.hpp"

#include <filesystem>
#include <string>

namespace tavrel {

// Every byte of the file; empty when it is missing or cannot be read (a file of /proc, a
// record another process may be replacing).
std::string read_file_text(std::filesystem::path const&);

// Every byte from `fd` until its end (a read that a signal interrupted is made again); the
// error of a read that failed.
Result<std::string> read_to_end(int fd);

}
