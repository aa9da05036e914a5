#include "shell/shell.hpp"

#include "commands/dispatcher.hpp"
#include "shell/app_context.hpp"
#include "shell/link_opener.hpp"
#include "shell/main_window.hpp"
#include "shell/window_app_handle.hpp"

#include <gtk/gtk.h>

#include <cstdio>

namespace tavrel {

int run_shell(ShellOptions options)
{
    AppContext context = run_context_builder(embedded_assets());
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "Failed to run the application: cannot open the display\n");
        return 101;
    }
    auto app = std::make_shared<WindowAppHandle>([] { gtk_main_quit(); }, options.on_exit);
    auto state = options.state;
    WindowOptions window_options;
    window_options.context = &context;
    window_options.data_dir = state->data_paths.base_dir / "webview";
    window_options.dispatch = [state, weak = std::weak_ptr<WindowAppHandle>(app)](Invocation invocation) {
        std::shared_ptr<AppHandle> handle = weak.lock();
        if (!handle)
            handle = std::make_shared<NullAppHandle>();
        dispatch(state, handle, std::move(invocation));
    };
    window_options.opener = open_with_default_handler;
    window_options.on_destroyed = [] { gtk_main_quit(); };
    auto window = MainWindow::create(std::move(window_options));
    app->attach(window->bridge());
    if (options.setup)
        options.setup(app);
    gtk_main();
    app->run_on_exit();
    int status = app->exit_status();
    window.reset();
    return status;
}

}
