/*
 * Starts Xvfb as a child process, reads the display number it chose from a pipe, and on
 * destruction ends the child and waits for it, so no zombie stays behind.
 */
#include "support/xvfb_display.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrel::test {

XvfbDisplay::XvfbDisplay(std::string const& xvfb_program, std::string const& screen)
{
    int fds[2];
    // Both ends close on exec; the child lifts that for its write end alone.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    // The write end is kept open across the exec: Xvfb writes the display number to it.
    std::string fd = std::to_string(fds[1]);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::fcntl(fds[1], F_SETFD, 0);
        ::execl(xvfb_program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
            screen.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    // Reads up to the newline, so "99\n" becomes ":99". If the exec fails, the child's exit closes
    // the last write end, the read returns 0 and the display stays empty.
    while (m_pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (!number.empty())
        m_display = ":" + number;
}

XvfbDisplay::~XvfbDisplay()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

}
