#include "app/run.hpp"
#include "app/window_module.hpp"

int main(int argc, char** argv)
{
    // The window (GTK and WebKit) is a module of its own, loaded only when a window opens.
    return tavrel::run(argc, argv, tavrel::open_window);
}
