/*
 * Converts the settings record to JSON and back. Writing goes through the to_json overloads, which
 * the JSON library finds by argument type; reading goes through the read_json overloads, which
 * fill the record in place. Both directions spell out the same keys, so a renamed or added setting
 * has to change in both.
 */
#include "db/records/app_settings.hpp"

#include "json/reader.hpp"

namespace tavrel {

void to_json(nlohmann::ordered_json& j, NotificationSettings const& n)
{
    j = nlohmann::ordered_json::object();
    j["updateAlerts"] = n.update_alerts;
    j["downloadComplete"] = n.download_complete;
}

void to_json(nlohmann::ordered_json& j, AppSettings const& s)
{
    j = nlohmann::ordered_json::object();
    j["storageDirectory"] = s.storage_directory;
    j["updateCheckFrequency"] = s.update_check_frequency;
    j["launchAtStartup"] = s.launch_at_startup;
    j["defaultView"] = s.default_view;
    j["notifications"] = s.notifications;
}

Result<std::string> write_app_settings(AppSettings const& settings)
{
    try {
        // Building the JSON value calls to_json above. dump throws on a string that is not valid
        // UTF-8, and the catch turns that into a Json error.
        return nlohmann::ordered_json(settings).dump();
    } catch (nlohmann::json::exception const& e) {
        return fail(AppError::json(e.what()));
    }
}

static json_text::ReadResult<void> read_json(json_text::Value& v, NotificationSettings& n)
{
    // The order of the fields matters for the positional form: [true, false] sets update_alerts
    // and leaves download_complete off.
    return v.read_record("NotificationSettings",
        { json_text::field("updateAlerts", n.update_alerts),
            json_text::field("downloadComplete", n.download_complete) });
}

static json_text::ReadResult<void> read_json(json_text::Value& v, AppSettings& s)
{
    return v.read_record("AppSettings",
        { json_text::field("storageDirectory", s.storage_directory),
            json_text::field("updateCheckFrequency", s.update_check_frequency),
            json_text::field("launchAtStartup", s.launch_at_startup), json_text::field("defaultView", s.default_view),
            json_text::field("notifications", s.notifications) });
}

tl::expected<AppSettings, std::string> read_app_settings_text(std::string_view text)
{
    // On failure no partly filled record gets out; the caller receives only the reader's text.
    auto settings = json_text::read_text_as<AppSettings>(text);
    if (!settings)
        return tl::unexpected(settings.error().to_string());
    return std::move(*settings);
}

tl::expected<AppSettings, std::string> read_app_settings_value(nlohmann::ordered_json const& value)
{
    auto settings = json_text::read_tree_as<AppSettings>(value);
    if (!settings)
        return tl::unexpected(settings.error().to_string());
    return std::move(*settings);
}

}
