#pragma once

#include "db/database.hpp"

#include <string>

namespace tavrel {

// The identifier of this installation sent with sign-in and token refresh: the stored one
// as it reads, or a new random version-4 UUID (36 lower-case characters) stored on first
// need. It is never replaced or removed.
Result<std::string> get_or_create_device_id(DatabaseHandle& db);

}
