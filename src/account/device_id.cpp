#include "account/device_id.hpp"

#include "db/credential_records.hpp"

#include <nlohmann/json.hpp>
#include <uuid/uuid.h>

namespace tavrel {

namespace {
std::string new_uuid()
{
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}
}

Result<std::string> get_or_create_device_id(DatabaseHandle& db)
{
    if (auto stored = TRY(find_device_id(db)))
        return std::move(*stored);
    std::string id = new_uuid();
    TRY(save_device_id(db, nlohmann::json(id).dump()));
    return id;
}

}
