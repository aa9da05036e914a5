// Every window test process runs on a private Xvfb display of its own.
#include "support/xvfb_display.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

namespace {

class XvfbEnvironment final : public testing::Environment {
public:
    void SetUp() override
    {
        m_xvfb = std::make_unique<tavrel::test::XvfbDisplay>(TAVREL_XVFB, "1600x1200x24");
        ASSERT_FALSE(m_xvfb->display().empty()) << "Xvfb did not start";
        // Replaces any inherited DISPLAY, and must come before gtk_init_check, which opens the
        // display named there.
        setenv("DISPLAY", m_xvfb->display().c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        // Otherwise GTK could connect to the desktop's Wayland session instead.
        unsetenv("WAYLAND_DISPLAY");
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    }

    void TearDown() override { m_xvfb.reset(); }

private:
    std::unique_ptr<tavrel::test::XvfbDisplay> m_xvfb;
};

// Registration runs during static initialisation, so linking this file is enough; GoogleTest takes
// ownership of the object.
testing::Environment* const xvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

}
