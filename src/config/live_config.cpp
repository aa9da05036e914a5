#include "config/live_config.hpp"

#include "config/config_file.hpp"

#include <mutex>

namespace tavrel {

LiveConfig::LiveConfig(std::filesystem::path file, Config initial)
    : m_file(std::move(file))
    , m_config(std::move(initial))
{
}

Config LiveConfig::snapshot() const
{
    std::shared_lock lock(m_mutex);
    return m_config;
}

Result<bool> LiveConfig::change_when(std::function<bool(Config const&)> const& wanted,
    std::function<void(Config&)> const& edit)
{
    std::unique_lock lock(m_mutex);
    if (!wanted(m_config))
        return false;
    TRY(commit_config_change(m_file, m_config, [&](Config& config) -> Result<void> {
        edit(config);
        return {};
    }));
    return true;
}

void LiveConfig::edit_unsaved(std::function<void(Config&)> const& edit)
{
    std::unique_lock lock(m_mutex);
    edit(m_config);
}

Result<void> LiveConfig::commit(std::function<Result<void>(Config&)> const& edit,
    std::function<void(Config const&)> const& committed)
{
    std::unique_lock lock(m_mutex);
    TRY(commit_config_change(m_file, m_config, edit));
    if (committed)
        committed(m_config);
    return {};
}

}
