#include "commands/areas.hpp"

namespace tavrel {

std::vector<CommandDef> update_commands()
{
    return {};
}

}
