#pragma once

#include <functional>

namespace tavrel {

// The body of a thread of ours: whatever escapes `body` is caught and logged as an error
// naming `what` ("the runtime's reaper"), so that no throw ends the process.
void run_thread_body(char const* what, std::function<void()> const& body) noexcept;

}
