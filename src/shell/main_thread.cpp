#include "shell/main_thread.hpp"

#include <glib.h>

namespace tavrel {

namespace {

gboolean run_task(gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

}

void post_to_main(std::function<void()> task)
{
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), delete_task);
}

}
