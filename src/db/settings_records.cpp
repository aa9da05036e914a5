/*
 * Keeps the application settings as one JSON text in the row with key 'app_settings'. Saving
 * stores the text without parsing it, so a malformed text shows up only at the next load.
 */
#include "db/settings_records.hpp"

#include "db/query.hpp"

namespace tavrel {

Result<std::optional<AppSettings>> load_app_settings(DatabaseHandle& db)
{
    return with_db(db, [](Connection& c) -> Result<std::optional<AppSettings>> {
        auto stored = TRY(query_first(c, "SELECT value_json FROM app_settings WHERE key = 'app_settings'", first_text));
        if (!stored)
            return std::nullopt;
        auto settings = read_app_settings_text(*stored);
        // Reported as a failure and not as none, so a caller can tell damaged settings from
        // settings never saved.
        if (!settings)
            return fail(AppError::database("Invalid parameter name: " + settings.error()));
        return std::move(*settings);
    });
}

Result<void> save_app_settings(DatabaseHandle& db, std::string const& settings_json)
{
    return with_db(db, [&](Connection& c) -> Result<void> {
        TRY(c.execute("INSERT OR REPLACE INTO app_settings (key, value_json, updated_at)\n"
                      "VALUES ('app_settings', ?1, datetime('now'))",
            settings_json));
        return {};
    });
}

}
