#include "commands/areas.hpp"

namespace tavrel {

std::vector<CommandDef> subscription_commands()
{
    return {};
}

}
