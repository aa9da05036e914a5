#include "commands/areas.hpp"

namespace tavrel {

std::vector<CommandDef> settings_commands()
{
    return {};
}

}
