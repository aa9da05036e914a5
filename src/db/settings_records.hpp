#pragma once

#include "db/database.hpp"
#include "db/records/app_settings.hpp"

#include <optional>
#include <string>

namespace tavrel {

// Operations on the key-value table app_settings; each is one with_db call.

// None when nothing is stored; a stored text that does not read as AppSettings is the
// Database failure "Invalid parameter name: {reader's description}", and stays stored.
Result<std::optional<AppSettings>> load_app_settings(DatabaseHandle&);
// Stores the text as passed (the caller writes it with write_app_settings).
Result<void> save_app_settings(DatabaseHandle&, std::string const& settings_json);

// The device identifier's row of the same table: db/credential_records.hpp.

}
