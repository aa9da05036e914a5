#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tavrel {

// The model area's fixed locations and waits. Tests point them at servers of their own
// and shorten the waits.
struct ModelSettings {
    // Where the built-in models are downloaded from when the registry names no address.
    std::string builtin_download_base = TAVREL_BUILTIN_MODEL_DOWNLOAD_BASE;
    // Stall guard: a download that receives less than stall_bytes_per_second for
    // stall_time fails. There is no limit on the whole download.
    long stall_bytes_per_second = 1024;
    std::chrono::seconds stall_time { 60 };
    // The pause between the progress steps of a model update.
    std::chrono::milliseconds update_step_wait { 200 };
};

ModelSettings model_settings();
// Replaces the settings; nullopt restores the shipped ones.
void set_model_settings_for_testing(std::optional<ModelSettings>);

}
