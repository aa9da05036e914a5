/*
 * Refreshes and removes installed models and clears away abandoned partial downloads. Removal
 * settles the database row while the configuration is held still and touches the disk only
 * afterwards; the clean-up goes by file names and locks and does not consult the database.
 */
#include "models/model_maintenance.hpp"

#include "config/live_config.hpp"
#include "db/model_records.hpp"
#include "models/model_catalog.hpp"
#include "models/model_progress.hpp"
#include "util/in_use_lock.hpp"

#include <algorithm>
#include <thread>

namespace tavrel {

namespace fs = std::filesystem;

Result<void> update_model(DatabaseHandle& db, AppHandle& app, std::chrono::milliseconds step_wait,
    std::string const& model_id)
{
    emit_model_progress(app, model_id, 0, "updating");
    auto catalogue = builtin_model_catalog();
    auto entry
        = std::find_if(catalogue.begin(), catalogue.end(), [&](RegistryModel const& m) { return m.id == model_id; });
    // The 0 event has already gone out, so an unknown id reports that and then fails.
    if (entry == catalogue.end())
        return fail(AppError::model_not_found(model_id));
    // Nine pauses on the calling thread: at 200 ms each they hold it for at least 1.8 seconds. The
    // row is rewritten only after the last one.
    for (std::uint32_t progress = 10; progress <= 90; progress += 10) {
        std::this_thread::sleep_for(step_wait);
        emit_model_progress(app, model_id, progress, "updating");
    }
    TRY(update_model_metadata(db, entry->version, capabilities_to_json(entry->capabilities),
        hardware_requirements_to_json(entry->hardware_requirements), model_id));
    emit_model_progress(app, model_id, 100, "installed");
    return {};
}

Result<void> uninstall_model(DatabaseHandle& db, LiveConfig const& live, std::string const& model_id)
{
    // One step against an activation, which checks for the row under the same lock.
    auto path = TRY(live.while_unchanged([&](Config const& config) -> Result<std::optional<std::string>> {
        if (config.active_model_id == model_id)
            return fail(AppError::model_is_active(model_id));
        // The path is read before the delete because the row holds it.
        auto found = TRY(find_model_path(db, model_id));
        TRY(delete_installed_model(db, model_id));
        return found;
    }));
    if (path) {
        // Files that cannot be removed stay behind; the model is gone from the records.
        std::error_code ec;
        fs::remove(*path, ec);
        fs::remove(partial_download_path(*path), ec);
    }
    return {};
}

fs::path partial_download_path(fs::path const& model_path)
{
    // replace_extension changes its object, hence the copy. Only the last dot counts:
    // qwen2.5-coder-3b.gguf becomes qwen2.5-coder-3b.gguf.partial, the name install_model
    // downloads to.
    return fs::path(model_path).replace_extension("gguf.partial");
}

int remove_leftover_downloads(fs::path const& models_dir)
{
    int removed = 0;
    std::error_code ec;
    // A directory that cannot be opened sets ec at once and gives 0. An error from is_regular_file
    // skips just that entry, as increment sets ec afresh.
    for (auto it = fs::directory_iterator(models_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        auto name = it->path().filename().native();
        if (name.ends_with(".gguf.partial") && it->is_regular_file(ec) && remove_when_unused(it->path()))
            ++removed;
    }
    return removed;
}

}
