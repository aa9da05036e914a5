#pragma once

#include "errors/result.hpp"
#include "events/app_handle.hpp"
#include "util/clock.hpp"

#include <filesystem>
#include <string>

namespace tavrel {

class CloudClient;
class DatabaseHandle;
struct ModelSettings;

// Downloads a catalogue model into <models>/<id>.gguf (through <id>.gguf.partial), records
// it in installed_models and reports "model-progress": 0, rising values up to 99, then 100
// "installed". A finished download that is not a valid GGUF file is deleted and nothing
// is recorded. A second installation of an id that is still being installed is refused.
// The catalogue entry and the download address come from the cloud registry, or for a
// built-in model from the settings' download base. The clock stamps the installation.
Result<void> install_model(DatabaseHandle&, CloudClient&, ModelSettings const&, UtcClock const&,
    std::filesystem::path const& models_dir, AppHandle&, std::string const& model_id);

}
