#pragma once

#include <functional>

namespace tavrel {

// Runs the task on the GTK main thread, from any thread; never waits for it. A task that
// never runs (the loop has ended) is still destroyed.
void post_to_main(std::function<void()> task);

}
