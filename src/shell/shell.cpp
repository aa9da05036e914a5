/*
 * Builds the application context, brings up GTK and the window, and blocks in the main loop until
 * the handle or the window's destruction quits it. The context is a local of run_shell and the
 * window is given only its address.
 */
#include "shell/shell.hpp"

#include "shell/app_context.hpp"
#include "shell/link_opener.hpp"
#include "shell/main_window.hpp"

#include <gtk/gtk.h>

#include <cstdio>

namespace tavrel {

int run_shell(ShellOptions options)
{
    AppContext context = run_context_builder(embedded_assets());
    context.demo = options.demo;
    // The window's class and application id, which desktops match with the desktop entry
    // tavrel-manager.desktop (GTK takes it from argv[0] only when given the arguments).
    g_set_prgname("tavrel-manager");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "Failed to run the application: cannot open the display\n");
        return 101;
    }
    auto app = std::make_shared<WindowAppHandle>([] { gtk_main_quit(); }, options.on_exit, options.exec_again);
    WindowOptions window_options;
    window_options.context = &context;
    window_options.data_dir = options.data_dir;
    window_options.dispatch = options.dispatch;
    window_options.opener = open_with_default_handler;
    window_options.on_destroyed = [] { gtk_main_quit(); };
    auto window = MainWindow::create(std::move(window_options));
    // Must precede setup: an event emitted while the handle has no bridge is dropped.
    app->attach(window->bridge());
    if (options.setup)
        options.setup(app);
    gtk_main();
    // Covers both ways out of the loop, and does nothing if a failed restart has already run
    // on_exit.
    app->run_on_exit();
    int status = app->exit_status();
    window.reset();
    return status;
}

}
