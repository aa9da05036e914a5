/*
 * Looks up the stored device identifier first; a new one is returned only after its JSON-quoted
 * form is saved, so a failed save gives an error.
 */
#include "account/device_id.hpp"

#include "db/credential_records.hpp"
#include "util/uuid.hpp"

#include <nlohmann/json.hpp>

namespace tavrel {

Result<std::string> get_or_create_device_id(DatabaseHandle& db)
{
    if (auto stored = TRY(find_device_id(db)))
        return std::move(*stored);
    std::string id = new_uuid_v4();
    TRY(save_device_id(db, nlohmann::json(id).dump()));
    return id;
}

}
