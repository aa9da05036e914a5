#include "commands/areas.hpp"

namespace tavrel {

std::vector<CommandDef> runtime_commands()
{
    return {};
}

}
