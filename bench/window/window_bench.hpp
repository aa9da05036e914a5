#pragma once

#include "support/processes.hpp"
#include "support/xvfb_display.hpp"
#include "window_harness.hpp"

#include <memory>

namespace tavrel::test {

// The real window for a benchmark: a private Xvfb with GTK on it, the cloud stand-in, and
// window "main" with the built interface and the real commands, its user signed in at the
// stand-in (the page finds the session once its start page opens again).
class BenchWindow {
public:
    BenchWindow();

    // Whether all of it started; when not, what failed has been printed.
    bool ready() const { return m_window != nullptr; }
    TestWindow& window() { return *m_window; }

private:
    std::unique_ptr<XvfbDisplay> m_xvfb;
    std::unique_ptr<PipedChild> m_cloud;
    std::unique_ptr<TestWindow> m_window;
};

}
