/*
 * Uses flock without waiting to tell whether a path is in use; the lock lasts as long as the
 * descriptor stays open.
 */
#include "util/in_use_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace tavrel {

bool InUseLock::hold(int fd)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

InUseLock::InUseLock(std::filesystem::path const& path, bool create_file)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
    int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create_file ? O_CREAT : 0);
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return;
    if (!hold(fd)) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

InUseLock::~InUseLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool remove_when_unused(std::filesystem::path const& path)
{
    // Held until the removal is over, so no other InUseLock gets this path meanwhile; a missing
    // path cannot be opened and gives false.
    InUseLock lock(path);
    if (!lock.held())
        return false;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return !ec;
}

}
