#pragma once

#include "app/app_handle.hpp"
#include "errors/result.hpp"

#include <string>

namespace tavrel {

struct AppState;

// A model id names files in the models directory, so it must be a plain file-name stem:
// not empty, not "." or "..", without "/", "\", ":" or any control character (NUL included).
bool is_valid_model_id(std::string const&);

// Downloads a catalogue model into <models>/<id>.gguf (through <id>.gguf.partial), records
// it in installed_models and reports "model-progress": 0, rising values up to 99, then 100
// "installed". A finished download that is not a valid GGUF file is deleted and nothing
// is recorded. A second installation of an id that is still being installed is refused.
Result<void> install_model(AppState&, AppHandle&, std::string const& model_id);

}
