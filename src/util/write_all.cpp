/*
 * Keeps offering write() the bytes not yet taken; empty input succeeds without a call.
 */
#include "util/write_all.hpp"

#include <cerrno>
#include <unistd.h>

namespace tavrel {

Result<void> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(AppError::from_errno(errno));
        if (n == 0)
            return fail(AppError::io("failed to write whole buffer"));
        // If 4 of 10 bytes were taken, the next write starts at the fifth.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

}
