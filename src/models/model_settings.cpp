/*
 * Keeps the model settings in one holder for the process, which tests can override.
 */
#include "models/model_settings.hpp"

#include "util/test_override.hpp"

namespace tavrel {

namespace {
TestOverride<ModelSettings> settings;
}

ModelSettings model_settings() { return settings.get(); }

void set_model_settings_for_testing(std::optional<ModelSettings> value) { settings.set(std::move(value)); }

}
