#pragma once

#include "runtime/runtime_request.hpp"

namespace tavrel {

struct AppState;

// Copies host and port from the shared configuration under its read lock.
RuntimeAddress runtime_address(AppState&);

}
