#pragma once

#include "util/build_info.hpp"

#include <chrono>
#include <string>

namespace tavrel {

// The model area's fixed locations and waits.
struct ModelSettings {
    // Where the built-in models are downloaded from when the registry names no address.
    std::string builtin_download_base { builtin_model_download_base() };
    // Stall guard: a download that receives no byte for this long fails. There is no
    // limit on the whole download.
    std::chrono::milliseconds stall_timeout { std::chrono::seconds(30) };
    // The pause between the progress steps of a model update.
    std::chrono::milliseconds update_step_wait { 200 };
};

}
