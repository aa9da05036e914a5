/*
 * Assembles the shared state from its parts; create() adds the cloud base URL of this run and
 * leaves the options at their defaults.
 */
#include "state/app_state.hpp"

#include "util/cloud_base.hpp"

namespace tavrel {

// The paths are moved into data_paths first, so the later initialisers read the finished members
// and not the emptied parameters.
AppState::AppState(DataPaths paths, std::shared_ptr<DatabaseHandle> database, Config initial_config,
    std::optional<std::string> cloud_base_url, AppOptions app_options)
    : data_paths(std::move(paths))
    , options(std::move(app_options))
    , cloud_client(std::move(cloud_base_url))
    , db(std::move(database))
    , config(data_paths.config_file, std::move(initial_config))
    , m_runtime(std::make_unique<RuntimeSupervisor>(data_paths, db, config, options.clock))
{
}

AppState::~AppState() = default;

std::shared_ptr<AppState> AppState::create(DataPaths paths, std::shared_ptr<DatabaseHandle> database, Config config)
{
    return std::make_shared<AppState>(std::move(paths), std::move(database), std::move(config),
        cloud_base_url_of_run());
}

}
