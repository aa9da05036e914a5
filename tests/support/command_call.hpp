#pragma once

#include "commands/command.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace tavrel::test {

// Calls one command through the dispatcher, as the page does, and waits for its reply. A
// call that is not settled within the limit (only a fault gets there) gives the rejection
// "no reply in time"; its reply may still come later and is then dropped.
Reply call_command(std::shared_ptr<AppState> const& state, std::string name, json args = json::object(),
    std::shared_ptr<AppHandle> app = std::make_shared<NullAppHandle>(),
    std::chrono::milliseconds limit = std::chrono::minutes(2));

inline std::pair<std::string, std::string> err(std::string code, std::string message)
{
    return { std::move(code), std::move(message) };
}

// The AppError object of a failed call as {code, message}; anything else as
// {"not an error", the value or the rejection}.
std::pair<std::string, std::string> error_of(Reply const& reply);

// The message of a failed call's AppError; anything else as "(not an error) " and the
// value or the rejection.
std::string error_message_of(Reply const& reply);

}
