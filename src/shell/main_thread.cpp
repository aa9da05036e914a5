#include "shell/main_thread.hpp"

#include <glib.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace tavrel {

namespace {

// The tasks waiting for the main loop. A burst of posts (a streamed reply's tokens) wakes
// the loop once: the first post of a burst adds one idle source, which runs every task
// waiting by then, in order.
struct MainQueue {
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
    bool scheduled = false;
    std::uintptr_t source = 0; // which source is scheduled: each gets the next number
};

// Never destroyed: posts may still come from other threads while the program ends.
MainQueue& main_queue()
{
    static MainQueue* queue = new MainQueue;
    return *queue;
}

gboolean run_tasks(gpointer)
{
    auto& queue = main_queue();
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(queue.mutex);
        batch.swap(queue.tasks);
        queue.scheduled = false;
    }
    for (auto& task : batch)
        task();
    return G_SOURCE_REMOVE;
}

// The source is gone: after it ran, or without running when the loop's context went. In
// the second case its tasks never run; they are destroyed here.
void source_gone(gpointer data)
{
    auto& queue = main_queue();
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard lock(queue.mutex);
        if (!queue.scheduled || queue.source != reinterpret_cast<std::uintptr_t>(data))
            return;
        dropped.swap(queue.tasks);
        queue.scheduled = false;
    }
}

}

void post_to_main(std::function<void()> task)
{
    auto& queue = main_queue();
    std::uintptr_t source = 0;
    {
        std::lock_guard lock(queue.mutex);
        queue.tasks.push_back(std::move(task));
        if (queue.scheduled)
            return;
        queue.scheduled = true;
        source = ++queue.source;
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, run_tasks, reinterpret_cast<gpointer>(source), source_gone);
}

}
