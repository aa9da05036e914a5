#pragma once

#include "errors/result.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrel {

// The most read_log_head reads of a file, whatever its size.
inline constexpr std::size_t log_head_max_bytes = 1 << 20;

// The first `limit` lines of a text file ("\n" or "\r\n" ends a line; a final line end
// starts no further line), read from its first `max_bytes` bytes at most: a line running
// past them ends there. Bytes that are not valid UTF-8 become U+FFFD. A missing file
// gives no lines; an unreadable one is an Io error.
Result<std::vector<std::string>> read_log_head(std::filesystem::path const&, std::size_t limit,
    std::size_t max_bytes = log_head_max_bytes);

// The last `limit` lines of a text file that hold more than white space, read from its last
// `max_bytes` bytes (a line cut there starts at the cut), each trimmed, bad UTF-8
// replaced. A missing or unreadable file gives none.
std::vector<std::string> read_log_tail(std::filesystem::path const&, std::size_t limit, std::size_t max_bytes = 8192);

}
