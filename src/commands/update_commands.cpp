#include "commands/areas.hpp"

#include "account/update_info.hpp"
#include "util/version.hpp"

#include <atomic>
#include <thread>

namespace tavrel {

namespace {

std::atomic<std::chrono::milliseconds::rep> download_delay_ms { UpdateDelays {}.download.count() };
std::atomic<std::chrono::milliseconds::rep> install_delay_ms { UpdateDelays {}.install.count() };

// No update service exists: the running version is always the newest.
Result<json> check_for_update(CommandContext&)
{
    return json { { "available", false }, { "currentVersion", program_version() }, { "latestVersion", program_version() },
        { "releaseNotes", nullptr }, { "downloadSize", nullptr } };
}

Result<json> download_update(CommandContext&)
{
    std::this_thread::sleep_for(update_delays().download);
    return json(nullptr);
}

Result<json> install_update(CommandContext&)
{
    std::this_thread::sleep_for(update_delays().install);
    return json(nullptr);
}

// The process is replaced before a reply could go out.
Result<json> restart_app(CommandContext& ctx)
{
    ctx.app->restart();
    return json(nullptr);
}

}

UpdateDelays update_delays()
{
    return { std::chrono::milliseconds(download_delay_ms.load()), std::chrono::milliseconds(install_delay_ms.load()) };
}

void set_update_delays_for_testing(UpdateDelays delays)
{
    download_delay_ms = delays.download.count();
    install_delay_ms = delays.install.count();
}

std::vector<CommandDef> update_commands()
{
    return {
        { "check_for_update", RunOn::Task, {}, check_for_update },
        { "download_update", RunOn::Task, {}, download_update },
        { "install_update", RunOn::Task, {}, install_update },
        { "restart_app", RunOn::Task, {}, restart_app },
    };
}

}
