#include "models/model_settings.hpp"

#include <mutex>

namespace tavrel {

namespace {
std::mutex settings_mutex;
std::optional<ModelSettings> test_settings;
}

ModelSettings model_settings()
{
    std::lock_guard lock(settings_mutex);
    return test_settings.value_or(ModelSettings {});
}

void set_model_settings_for_testing(std::optional<ModelSettings> settings)
{
    std::lock_guard lock(settings_mutex);
    test_settings = std::move(settings);
}

}
