#pragma once

#include <sys/types.h>

#include <string>

namespace tavrel::test {

// A private X display: Xvfb started with -displayfd, so that parallel test processes never
// race for a display number. The server ends with this value.
class XvfbDisplay {
public:
    // `screen` as Xvfb takes it, such as "1280x800x24".
    XvfbDisplay(std::string const& xvfb_program, std::string const& screen);
    ~XvfbDisplay();
    XvfbDisplay(XvfbDisplay const&) = delete;
    XvfbDisplay& operator=(XvfbDisplay const&) = delete;

    // ":N", or empty when Xvfb did not start.
    std::string const& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

}
