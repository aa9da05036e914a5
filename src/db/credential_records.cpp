/*
 * Keeps two values in app_settings, each under its own fixed key: the device id and the offline
 * credential. Reading tells a missing row, which gives none, from a failed query, which gives the
 * error; saving replaces the row and its updated_at. The credential is stored as a JSON object,
 * and both of its string fields must be present when it is read back.
 */
#include "db/credential_records.hpp"

#include "db/query.hpp"
#include "json/reader.hpp"

#include <nlohmann/json.hpp>

namespace tavrel {

namespace {

Result<std::optional<std::string>> find_value(DatabaseHandle& handle, char const* sql)
{
    return with_db(handle, [&](Connection& db) { return query_first(db, sql, first_text); });
}

}

Result<std::optional<std::string>> find_device_id(DatabaseHandle& handle)
{
    auto value = TRY(find_value(handle, "SELECT value_json FROM app_settings WHERE key = 'device_id'"));
    if (!value)
        return std::optional<std::string>();
    // The text "abc" with its quotes has 5 characters: the first non-quote is at 1, the last at 3,
    // so 3 - 1 + 1 = 3 are kept. A value of quotes alone gives an empty identifier, not none.
    auto first = value->find_first_not_of('"');
    if (first == std::string::npos)
        return std::optional<std::string>(std::string());
    return std::optional<std::string>(value->substr(first, value->find_last_not_of('"') - first + 1));
}

Result<void> save_device_id(DatabaseHandle& handle, std::string const& device_id_json)
{
    return with_db(handle, [&](Connection& db) -> Result<void> {
        TRY(db.execute("INSERT OR REPLACE INTO app_settings (key, value_json, updated_at)\n"
                       "VALUES ('device_id', ?1, datetime('now'))",
            device_id_json));
        return {};
    });
}

Result<std::optional<OfflineCredential>> find_offline_credential(DatabaseHandle& handle)
{
    auto value = TRY(find_value(handle, "SELECT value_json FROM app_settings WHERE key = 'offline_credential'"));
    if (!value)
        return std::optional<OfflineCredential>();
    auto read = json_text::parse_text(*value);
    if (!read)
        return std::optional<OfflineCredential>();
    auto const& stored = *read;
    // The order matters: operator[] on a const JSON object needs the key to exist, so contains()
    // is asked first.
    if (!stored.is_object() || !stored.contains("email") || !stored["email"].is_string() || !stored.contains("verifier")
        || !stored["verifier"].is_string())
        return std::optional<OfflineCredential>();
    return std::optional<OfflineCredential>(
        OfflineCredential { stored["email"].get<std::string>(), stored["verifier"].get<std::string>() });
}

Result<void> write_offline_credential(Connection& db, OfflineCredential const& credential)
{
    // The -1 writes the object on one line; replace puts U+FFFD for invalid UTF-8, where the
    // default handler would throw.
    std::string value
        = nlohmann::ordered_json { { "email", credential.email }, { "verifier", credential.verifier } }.dump(-1, ' ',
            false, nlohmann::json::error_handler_t::replace);
    TRY(db.execute("INSERT OR REPLACE INTO app_settings (key, value_json, updated_at)\n"
                   "VALUES ('offline_credential', ?1, datetime('now'))",
        value));
    return {};
}

Result<void> save_offline_credential(DatabaseHandle& handle, OfflineCredential const& credential)
{
    return with_db(handle, [&](Connection& db) { return write_offline_credential(db, credential); });
}

}
