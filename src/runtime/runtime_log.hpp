#pragma once

#include "errors/result.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace tavrel {

// The first `limit` lines of a UTF-8 text file ("\n" or "\r\n" ends a line; a final line
// end starts no further line). A missing file gives no lines; an unreadable file or one
// that is not valid UTF-8 is an Io error.
Result<std::vector<std::string>> read_log_head(std::filesystem::path const&, size_t limit);

}
