#include "app/run.hpp"

#ifdef TAVREL_HAVE_SHELL
#include "shell/shell.hpp"
#endif

int main(int argc, char** argv)
{
    tavrel::WindowRunner window;
#ifdef TAVREL_HAVE_SHELL
    window = [](std::shared_ptr<tavrel::AppState> state, auto setup, auto on_exit) {
        return tavrel::run_shell(tavrel::ShellOptions { std::move(state), std::move(setup), std::move(on_exit) });
    };
#endif
    return tavrel::run(argc, argv, window);
}
