#include "state/app_state.hpp"

#include "runtime/runtime_supervisor.hpp"

#include <cstdlib>

namespace tavrel {

AppState::AppState(DataPaths paths, std::shared_ptr<DatabaseHandle> database, Config config,
    std::optional<std::string> cloud_base_url, AppOptions app_options)
    : data_paths(std::move(paths))
    , options(std::move(app_options))
    , cloud_client(std::move(cloud_base_url))
    , db(std::move(database))
    , shared_config(std::move(config))
    , m_runtime(std::make_unique<RuntimeSupervisor>(*this))
{
}

AppState::~AppState() = default;

std::shared_ptr<AppState> AppState::create(DataPaths paths, std::shared_ptr<DatabaseHandle> database, Config config)
{
    std::optional<std::string> base_url;
    if (char const* value = std::getenv("TAVREL_API_URL"))
        base_url = std::string(value);
    return std::make_shared<AppState>(std::move(paths), std::move(database), std::move(config), std::move(base_url));
}

Config AppState::config_snapshot()
{
    std::shared_lock lock(config_mutex);
    return shared_config;
}

}
