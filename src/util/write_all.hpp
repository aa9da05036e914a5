#pragma once

#include "errors/result.hpp"

#include <string_view>

namespace tavrel {

// Writes every byte to fd, going on after an interrupted or partial write; the errno of a
// failed write, or an Io error "failed to write whole buffer" when the system takes nothing.
Result<void> write_all(int fd, std::string_view bytes);

}
