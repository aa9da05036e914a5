// The program itself, as it is installed, opening its window: the executable (which carries
// its own C++ runtime) loads tavrel-shell.so with GTK and WebKit (which use Debian's), and
// the page asks the program for a stored session through the bridge before it shows Sign In.
#include "support/local_peers.hpp"
#include "support/processes.hpp"
#include "support/temp_home.hpp"
#include "support/waiting.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <csignal>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace tavrel::test;

// How many pixels of the screen have the interface's primary colour (#742de2, in both
// themes): the Sign In button once the page has drawn it.
int primary_pixels()
{
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (!shot)
        return 0;
    int count = 0;
    int channels = gdk_pixbuf_get_n_channels(shot);
    int stride = gdk_pixbuf_get_rowstride(shot);
    guchar const* pixels = gdk_pixbuf_read_pixels(shot);
    for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
            guchar const* p = pixels + y * stride + x * channels;
            count += p[0] == 0x74 && p[1] == 0x2d && p[2] == 0xe2;
        }
    g_object_unref(shot);
    return count;
}

TEST(ProgramWindow, TheProgramOpensItsWindowAndThePageReachesSignInThroughTheBridge)
{
    TempHome home;
    fs::create_directories(home.data_root());
    write_file(home.data_root() / "config.json",
        R"({"manager":{"apiPort":)" + std::to_string(free_port()) + R"(,"autoStartRuntime":false}})");
    ASSERT_EQ(primary_pixels(), 0) << "the screen is empty before the program starts";

    ProgramStart how;
    how.output_file = home.path() / "output.txt";
    ProgramChild child = start_program(home.path(), how);
    // A look at the screen every fifth of a second: each reads the whole screen.
    bool shown = wait_until(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return primary_pixels() > 2000 || !process_alive(uint32_t(child.pid));
        },
        std::chrono::seconds(90));
    std::string maps = read_file("/proc/" + std::to_string(child.pid) + "/maps");
    EXPECT_TRUE(shown && process_alive(uint32_t(child.pid))) << "the window did not show Sign In; the program said:\n"
                                                             << read_file(home.path() / "output.txt");
    EXPECT_NE(maps.find("tavrel-shell.so"), std::string::npos);
    EXPECT_NE(maps.find("libwebkit2gtk"), std::string::npos);

    ::kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_exit(child.pid), 0) << read_file(home.path() / "output.txt");
}

}
