#include "window_bench.hpp"

#include "support/command_call.hpp"
#include "support/test_state.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace tavrel::test {

BenchWindow::BenchWindow()
{
    m_xvfb = std::make_unique<XvfbDisplay>(TAVREL_XVFB, "1600x1200x24");
    if (m_xvfb->display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return;
    }
    setenv("DISPLAY", m_xvfb->display().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    unsetenv("WAYLAND_DISPLAY");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display\n");
        return;
    }
    m_cloud = std::make_unique<PipedChild>(TAVREL_FAKE_CLOUD,
        std::vector<std::string> { "--account", "ada@example.com:correct horse" });
    auto port = m_cloud->read_line();
    if (!port) {
        std::fprintf(stderr, "the cloud stand-in did not start\n");
        return;
    }
    auto window = std::make_unique<TestWindow>(std::filesystem::path {}, embedded_assets());
    if (!window->wait_loaded()) {
        std::fprintf(stderr, "the page did not load\n");
        return;
    }
    // The window's state speaks to the built-in cloud address; a second state on the same
    // home signs in at the stand-in, and the window finds the stored session when its start
    // page opens again (TestWindow::open_start_page).
    auto home = window->state()->data_paths.base_dir.parent_path();
    auto signing = make_state(home, {}, "http://127.0.0.1:" + *port);
    auto signed_in
        = call_command(signing, "sign_in", { { "email", "ada@example.com" }, { "password", "correct horse" } });
    if (signed_in.kind != Reply::Kind::Ok) {
        std::fprintf(stderr, "signing in failed: %s%s\n", signed_in.value.dump().c_str(), signed_in.text.c_str());
        return;
    }
    m_window = std::move(window);
}

}
