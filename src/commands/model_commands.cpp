#include "commands/areas.hpp"

namespace tavrel {

std::vector<CommandDef> model_commands()
{
    return {};
}

}
