#pragma once

#include "commands/command.hpp"

#include <chrono>
#include <functional>

namespace tavrel {

// Every command the interface can call, gathered from each area's table.
std::vector<CommandDef> const& command_table();
CommandDef const* find_command(std::string_view name);

// Handles one invocation: true when the name is a command (the call is then settled
// through its responder from a command worker, never before this returns); false for an
// unknown name, with the invocation untouched.
bool invoke_handler(std::shared_ptr<AppState> const& state, std::shared_ptr<AppHandle> const& app,
    Invocation& invocation);

// Runs one command as the dispatcher does (see RunOn): arguments decoded first, then the
// body, off the calling thread.
void run_invocation(CommandDef const& def, std::shared_ptr<AppState> const& state,
    std::shared_ptr<AppHandle> const& app, Invocation& invocation);

// Like invoke_handler, but an unknown name is settled with the shell's rejection.
void dispatch(std::shared_ptr<AppState> const& state, std::shared_ptr<AppHandle> const& app, Invocation invocation);

// Runs work on a thread of its own that the program's exit waits for: the asynchronous
// commands and the start-up task. When no thread can be had it never runs: `refused` hears
// why (the failure is logged either way).
void run_in_background(std::function<void()> job, std::function<void(AppError const&)> const& refused = {});
// Runs work on the command workers after every call dispatched before it, and before every
// call dispatched after it (start-up's file and database work goes first this way). It
// never runs on the caller's thread: when no worker can be had, `refused` hears why.
void run_in_order(std::function<void()> job, std::function<void(AppError const&)> refused = {});
// The program's exit: false when some of that work still runs after the limit.
bool wait_for_background_tasks(std::chrono::milliseconds limit);

}
