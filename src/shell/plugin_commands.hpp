#pragma once

#include "commands/command.hpp"

#include <optional>
#include <string>

namespace tavrel {

class Bridge;

// Runs one granted plug-in command of the shell ("plugin:event|listen" …) and gives its
// reply. Granted commands the shell does not provide answer "not found".
Reply run_plugin_command(Bridge& bridge, std::string const& name, std::optional<json> const& args);

}
