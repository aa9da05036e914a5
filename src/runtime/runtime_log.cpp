/*
 * Reads the beginning or the end of a log file into lines of valid UTF-8. Both readers use
 * read_head_bytes: the head reader passes its line limit, while the tail reader first seeks close
 * to the end and then reads without one. A failed read is returned as an error by the head reader
 * and gives an empty list from the tail reader.
 */
#include "runtime/runtime_log.hpp"

#include "util/text.hpp"
#include "util/unicode_text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tavrel {

namespace {

// Reads from fd until `limit` line ends have arrived, `max_bytes` are in hand or the
// file ends.
Result<std::string> read_head_bytes(int fd, std::size_t limit, std::size_t max_bytes)
{
    std::string text;
    std::size_t line_ends = 0;
    char buffer[65536];
    while (line_ends < limit && text.size() < max_bytes) {
        // Keeps the total within max_bytes: with 100000 the first read asks for 65536 bytes, and
        // after a full one the next for 34464. The last block may hold more lines than asked for,
        // which read_log_head leaves out.
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, max_bytes - text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(AppError::from_errno(errno));
        if (n == 0)
            break;
        line_ends += static_cast<std::size_t>(std::count(buffer, buffer + n, '\n'));
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}

Result<std::vector<std::string>> read_log_head(std::filesystem::path const& path, std::size_t limit,
    std::size_t max_bytes)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return std::vector<std::string> {};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(AppError::from_errno(errno));
    auto text = read_head_bytes(fd, limit, max_bytes);
    ::close(fd);
    if (!text)
        return fail(text.error());

    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text->size() && lines.size() < limit) {
        size_t end = text->find('\n', begin);
        size_t stop = end == std::string::npos ? text->size() : end;
        size_t length = stop - begin;
        // A "\r" is dropped only in front of a "\n": "a\r\nb\r" gives "a" and "b\r".
        if (end != std::string::npos && length > 0 && (*text)[stop - 1] == '\r')
            --length;
        lines.push_back(to_valid_utf8(std::string_view(*text).substr(begin, length)));
        begin = end == std::string::npos ? text->size() : end + 1;
    }
    return lines;
}

std::vector<std::string> read_log_tail(std::filesystem::path const& path, std::size_t limit, std::size_t max_bytes)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    off_t size = ::lseek(fd, 0, SEEK_END);
    // With max_bytes at 8192, a file of 10000 bytes is read from offset 1808 and a shorter one
    // from 0.
    off_t start = size > static_cast<off_t>(max_bytes) ? size - static_cast<off_t>(max_bytes) : 0;
    std::string text;
    if (size > 0 && ::lseek(fd, start, SEEK_SET) == start) {
        // The cast gives the largest size_t, which turns the line limit off; max_bytes still
        // bounds the read if the file grows meanwhile.
        auto read = read_head_bytes(fd, static_cast<std::size_t>(-1), max_bytes);
        if (read)
            text = std::move(*read);
    }
    ::close(fd);
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty() && lines.size() < limit) {
        // Walks from the back: "a\nb\n" gives an empty piece, then "b", then "a".
        auto cut = rest.find_last_of('\n', rest.size() - 1);
        std::string_view line = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
        auto valid = to_valid_utf8(line);
        auto trimmed = trim_white_space(valid);
        // Blank lines do not count towards the limit, and inserting at the front restores the
        // file's order.
        if (!trimmed.empty())
            lines.insert(lines.begin(), std::string(trimmed));
    }
    return lines;
}

}
