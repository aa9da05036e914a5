#include "runtime/runtime_log.hpp"

#include "util/text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tavrel {

namespace {

Result<std::string> read_whole_file(std::filesystem::path const& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(AppError::from_errno(errno));
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            int err = errno;
            close(fd);
            return fail(AppError::from_errno(err));
        }
    }
    close(fd);
    return text;
}

}

Result<std::vector<std::string>> read_log_head(std::filesystem::path const& path, size_t limit)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return std::vector<std::string> {};
    std::string text = TRY(read_whole_file(path));
    if (!is_valid_utf8(text))
        return fail(AppError::io("stream did not contain valid UTF-8"));

    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size() && lines.size() < limit) {
        size_t end = text.find('\n', begin);
        size_t stop = end == std::string::npos ? text.size() : end;
        size_t length = stop - begin;
        if (end != std::string::npos && length > 0 && text[stop - 1] == '\r')
            --length;
        lines.push_back(text.substr(begin, length));
        begin = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

}
