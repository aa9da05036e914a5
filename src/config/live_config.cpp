/*
 * Changes are copy-on-write: a writer copies the current Config under m_write_mutex, edits the
 * copy and stores it as a new immutable object. A reader that holds the previous object keeps it
 * alive and unchanged. Copying inside the lock keeps two writers from losing each other's edits.
 */
#include "config/live_config.hpp"

#include "config/config_file.hpp"

namespace tavrel {

LiveConfig::LiveConfig(std::filesystem::path file, Config initial)
    : m_file(std::move(file))
    , m_current(std::make_shared<Config const>(std::move(initial)))
{
}

Config LiveConfig::snapshot() const
{
    return *m_current.load();
}

Result<bool> LiveConfig::change_when(std::function<bool(Config const&)> const& wanted,
    std::function<void(Config&)> const& edit)
{
    std::lock_guard lock(m_write_mutex);
    Config config = *m_current.load();
    if (!wanted(config))
        return false;
    TRY(commit_config_change(m_file, config, [&](Config& changed) -> Result<void> {
        edit(changed);
        return {};
    }));
    m_current.store(std::make_shared<Config const>(std::move(config)));
    return true;
}

void LiveConfig::edit_unsaved(std::function<void(Config&)> const& edit)
{
    std::lock_guard lock(m_write_mutex);
    Config config = *m_current.load();
    edit(config);
    m_current.store(std::make_shared<Config const>(std::move(config)));
}

Result<void> LiveConfig::commit(std::function<Result<void>(Config&)> const& edit,
    std::function<void(Config const&)> const& committed)
{
    std::lock_guard lock(m_write_mutex);
    Config config = *m_current.load();
    TRY(commit_config_change(m_file, config, edit));
    auto live = std::make_shared<Config const>(std::move(config));
    // Stored before the callback, so a snapshot() taken inside `committed` already shows the
    // change. The callback must not call a writer: m_write_mutex is not recursive.
    m_current.store(live);
    if (committed)
        committed(*live);
    return {};
}

}
