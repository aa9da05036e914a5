#include "commands/areas.hpp"

namespace tavrel {

std::vector<CommandDef> account_commands()
{
    return {};
}

}
