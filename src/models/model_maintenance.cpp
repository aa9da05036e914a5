#include "models/model_maintenance.hpp"

#include "db/model_records.hpp"
#include "models/model_catalog.hpp"
#include "models/model_progress.hpp"
#include "models/model_settings.hpp"
#include "state/app_state.hpp"

#include <algorithm>
#include <thread>

namespace tavrel {

namespace fs = std::filesystem;

namespace {

void emit_update(AppHandle& app, std::string const& id, std::uint32_t progress, char const* status)
{
    app.emit("model-progress", to_json(ModelProgressEvent { id, progress, status }));
}

bool is_active_model(AppState& state, std::string const& id)
{
    std::shared_lock lock(state.config_mutex);
    return state.shared_config.active_model_id == id;
}

}

Result<void> update_model(AppState& state, AppHandle& app, std::string const& model_id)
{
    emit_update(app, model_id, 0, "updating");
    auto catalogue = builtin_model_catalog();
    auto entry = std::find_if(catalogue.begin(), catalogue.end(), [&](RegistryModel const& m) { return m.id == model_id; });
    if (entry == catalogue.end())
        return fail(AppError::model_not_found(model_id));
    auto wait = state.options.model_settings.update_step_wait;
    for (std::uint32_t progress = 10; progress <= 90; progress += 10) {
        std::this_thread::sleep_for(wait);
        emit_update(app, model_id, progress, "updating");
    }
    TRY(update_model_metadata(*state.db, entry->version, capabilities_to_json(entry->capabilities),
        hardware_requirements_to_json(entry->hardware_requirements), model_id));
    emit_update(app, model_id, 100, "installed");
    return {};
}

Result<void> uninstall_model(AppState& state, std::string const& model_id)
{
    if (is_active_model(state, model_id))
        return fail(AppError::model_is_active(model_id));
    auto path = TRY(find_model_path(*state.db, model_id));
    TRY(delete_installed_model(*state.db, model_id));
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
    return fs::path(model_path).replace_extension("gguf.partial");
}

}
