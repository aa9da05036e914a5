#include "commands/areas.hpp"

#include "models/system_check.hpp"

namespace tavrel {

namespace {

Result<json> hardware_profile_command(CommandContext&)
{
    return json(to_json(get_hardware_profile()));
}

Result<json> diagnostics_command(CommandContext&)
{
    return json(to_json(run_diagnostics()));
}

}

std::vector<CommandDef> model_commands()
{
    return {
        { "get_hardware_profile", RunOn::MainThread, {}, hardware_profile_command },
        { "run_diagnostics", RunOn::MainThread, {}, diagnostics_command },
    };
}

}
