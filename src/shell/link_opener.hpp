#pragma once

#include "errors/result.hpp"

#include <string>
#include <string_view>

namespace tavrel {

// The opener rule: "mailto:", "tel:", "http://" or "https://", then at least one letter,
// digit or underscore, then at least one more character. Addresses with control
// characters never pass.
bool may_open_externally(std::string_view address);

// Hands the address (already checked with may_open_externally) to the desktop's default handler (GIO); never runs a command line.
Result<void, std::string> open_with_default_handler(std::string const& address);

}
