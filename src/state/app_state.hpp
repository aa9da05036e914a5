#pragma once

#include "config/config.hpp"
#include "config/data_paths.hpp"
#include "config/live_config.hpp"
#include "core/cloud_client.hpp"
#include "db/database.hpp"
#include "db/subscription_records.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "skills/chat_skill_packs.hpp"
#include "state/app_options.hpp"

#include <memory>
#include <optional>

namespace tavrel {

// The one value shared by the window shell, every command, the background tasks and the
// Manager API. Only the locked members and the runtime supervisor change after start-up.
struct AppState {
    AppState(DataPaths paths, std::shared_ptr<DatabaseHandle> database, Config initial_config,
        std::optional<std::string> cloud_base_url, AppOptions app_options = {});
    ~AppState();
    AppState(AppState const&) = delete;
    AppState& operator=(AppState const&) = delete;

    // Reads TAVREL_API_URL once, as start-up does.
    static std::shared_ptr<AppState> create(DataPaths paths, std::shared_ptr<DatabaseHandle> database, Config config);

    DataPaths const data_paths;
    // Set before the state is shared, and only read after that.
    AppOptions options;
    CloudClient cloud_client;
    std::shared_ptr<DatabaseHandle> const db;

    LiveConfig config;
    // The status's plan and usage readings, read again only after a write to them.
    SubscriptionUsageMemo subscription_usage;
    // The skill packs every chat chooses from, read again only after a write to them.
    ChatSkillPacks chat_skill_packs;

    // The llama-server child and its status. Declared last: it is destroyed first, ending
    // the server while everything it uses still exists.
    RuntimeSupervisor& runtime() const { return *m_runtime; }

private:
    std::unique_ptr<RuntimeSupervisor> const m_runtime;
};

}
