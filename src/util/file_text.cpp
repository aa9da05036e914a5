#include "util/file_text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tavrel {

// With POSIX reads rather than a file stream: a stream would set up the C++ locale, which
// costs every process some 0.6 MB of libstdc++ that nothing else of the program needs.
std::string read_file_text(std::filesystem::path const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    auto text = read_to_end(fd);
    ::close(fd);
    return text ? std::move(*text) : std::string();
}

Result<std::string> read_to_end(int fd)
{
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(AppError::from_errno(errno));
        if (n == 0)
            return text;
        text.append(buffer, static_cast<size_t>(n));
    }
}

}
