/*
 * Names the table builders that command_table calls to gather the commands; a new area needs its
 * declaration here and its entry in that loop.
 */
#pragma once

#include "commands/command.hpp"

#include <vector>

namespace tavrel {

// Each area registers its commands in its own table.
std::vector<CommandDef> settings_commands();
std::vector<CommandDef> records_commands();
std::vector<CommandDef> runtime_commands();
std::vector<CommandDef> model_commands();
std::vector<CommandDef> chat_commands();
std::vector<CommandDef> skill_commands();
std::vector<CommandDef> account_commands();
std::vector<CommandDef> subscription_commands();
std::vector<CommandDef> update_commands();

}
