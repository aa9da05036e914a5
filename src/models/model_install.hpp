#pragma once

#include "app/app_handle.hpp"
#include "errors/result.hpp"

#include <string>

namespace tavrel {

struct AppState;

// Downloads a catalogue model into <models>/<id>.gguf (through <id>.gguf.partial), records
// it in installed_models and reports "model-progress": 0, rising values up to 99, then 100
// "installed". A finished download that is not a valid GGUF file is deleted and nothing
// is recorded. A second installation of an id that is still being installed is refused.
Result<void> install_model(AppState&, AppHandle&, std::string const& model_id);

}
