#pragma once

#include "errors/result.hpp"
#include "events/app_handle.hpp"

#include <chrono>
#include <filesystem>
#include <string>

namespace tavrel {

class DatabaseHandle;
class LiveConfig;

// Rewrites the version, capabilities and hardware requirements of an installed model from
// the built-in catalogue, reporting "model-progress" 0, 10 … 90 "updating" (one step per
// step_wait) and 100 "installed". ModelNotFound for an id outside the built-in list.
Result<void> update_model(DatabaseHandle&, AppHandle&, std::chrono::milliseconds step_wait,
    std::string const& model_id);

// Removes a model that is not the active one: its row, then its file and a leftover
// partial download. ModelIsActive for the active model, ModelNotFound without a row.
Result<void> uninstall_model(DatabaseHandle&, LiveConfig const&, std::string const& model_id);

// <models>/<id>.gguf gives <models>/<id>.gguf.partial: the extension (after the last dot,
// a leading dot not counting) becomes "gguf.partial"; a name without one gets it appended.
std::filesystem::path partial_download_path(std::filesystem::path const& model_path);

// At start-up: removes the "*.gguf.partial" files of downloads that a crash cut off, leaving
// those a running installation holds. Returns how many went.
int remove_leftover_downloads(std::filesystem::path const& models_dir);

}
