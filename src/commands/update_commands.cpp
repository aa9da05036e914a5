/*
 * Answers the update commands without contacting any service: the check compares nothing, and the
 * download and install steps only wait for their configured delays. Only restart_app acts on the
 * application.
 */
#include "commands/areas.hpp"

#include "state/app_state.hpp"
#include "util/build_info.hpp"

#include <thread>

namespace tavrel {

namespace {

// No update service exists: the running version is always the newest.
Result<json> check_for_update(CommandContext&)
{
    return json { { "available", false }, { "currentVersion", program_version() },
        { "latestVersion", program_version() }, { "releaseNotes", nullptr }, { "downloadSize", nullptr } };
}

Result<json> download_update(CommandContext& ctx)
{
    // Blocks the calling thread for the whole configured delay; nothing is fetched, and a zero
    // delay returns at once.
    std::this_thread::sleep_for(ctx.state->options.update_delays.download);
    return json(nullptr);
}

Result<json> install_update(CommandContext& ctx)
{
    std::this_thread::sleep_for(ctx.state->options.update_delays.install);
    return json(nullptr);
}

// The process is replaced before a reply could go out.
Result<json> restart_app(CommandContext& ctx)
{
    ctx.app->restart();
    return json(nullptr);
}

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
