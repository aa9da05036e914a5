#include "commands/areas.hpp"

namespace tavrel {

std::vector<CommandDef> records_commands()
{
    return {};
}

}
