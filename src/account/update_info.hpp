#pragma once

#include <chrono>

namespace tavrel {

// The waits of the update commands.
struct UpdateDelays {
    std::chrono::milliseconds download { 2000 };
    std::chrono::milliseconds install { 500 };
};

}
