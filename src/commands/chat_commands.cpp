#include "commands/areas.hpp"

namespace tavrel {

std::vector<CommandDef> chat_commands()
{
    return {};
}

}
