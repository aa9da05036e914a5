#pragma once

#include "db/database.hpp"

#include <optional>
#include <string>

namespace tavrel {

// The account's rows of app_settings: the installation's device identifier and the
// offline credential. Each operation is one with_db call.

// The stored identifier with every leading and trailing double quote removed; none without a row.
Result<std::optional<std::string>> find_device_id(DatabaseHandle&);
// Takes the identifier as a JSON string text, quotes included.
Result<void> save_device_id(DatabaseHandle&, std::string const& device_id_json);

// Proof that a password was accepted online: the address as typed and a slow salted
// verifier of the password (never the password itself).
struct OfflineCredential {
    std::string email;
    std::string verifier;
};

// None without a row; a stored value that is not a credential object reads as none too.
Result<std::optional<OfflineCredential>> find_offline_credential(DatabaseHandle&);
Result<void> save_offline_credential(DatabaseHandle&, OfflineCredential const&);
// The same statement on an open connection, for a write that joins others in one transaction.
Result<void> write_offline_credential(Connection&, OfflineCredential const&);

}
