#include "commands/areas.hpp"

namespace tavrel {

std::vector<CommandDef> skill_commands()
{
    return {};
}

}
