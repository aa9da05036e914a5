#pragma once

#include <chrono>

namespace tavrel {

// The waits of the update commands; tests shorten them.
struct UpdateDelays {
    std::chrono::milliseconds download { 2000 };
    std::chrono::milliseconds install { 500 };
};

UpdateDelays update_delays();
void set_update_delays_for_testing(UpdateDelays delays);

}
