#include "runtime/runtime_settings.hpp"

#include "config/config_file.hpp"
#include "state/app_state.hpp"

#include <mutex>
#include <shared_mutex>

namespace tavrel {

RuntimeSettings read_runtime_settings(AppState& state)
{
    std::shared_lock lock(state.config_mutex);
    Config const& config = state.shared_config;
    return { config.active_model_id, config.runtime.binary_path, config.runtime.host, config.runtime.port,
        config.runtime.context_size, config.manager.auto_start_runtime };
}

Result<void> change_config(AppState& state, std::function<void(Config&)> const& change)
{
    std::unique_lock lock(state.config_mutex);
    return commit_config_change(state.data_paths.config_file, state.shared_config, [&](Config& config) -> Result<void> {
        change(config);
        return {};
    });
}

}
