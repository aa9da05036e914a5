#pragma once

#include "runtime/runtime_request.hpp"

namespace tavrel {

class LiveConfig;

// Copies host and port from the shared configuration under its read lock.
RuntimeAddress runtime_address(LiveConfig const&);

}
