#pragma once

#include "commands/command.hpp"

namespace tavrel {

// Every command the interface can call, gathered from each area's table.
std::vector<CommandDef> const& command_table();
CommandDef const* find_command(std::string_view name);

// Handles one invocation: true when the name is a command (the call is then settled
// through its responder, synchronously or from a task); false for an unknown name, with
// the invocation untouched.
bool invoke_handler(std::shared_ptr<AppState> const& state, std::shared_ptr<AppHandle> const& app, Invocation& invocation);

// Runs one command as the dispatcher does: arguments decoded first, on the calling thread
// or on a thread of its own.
void run_invocation(CommandDef const& def, std::shared_ptr<AppState> const& state, std::shared_ptr<AppHandle> const& app,
    Invocation& invocation);

// Like invoke_handler, but an unknown name is settled with the shell's rejection.
void dispatch(std::shared_ptr<AppState> const& state, std::shared_ptr<AppHandle> const& app, Invocation invocation);

}
