#pragma once

#include "errors/result.hpp"

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace tavrel {

struct NotificationSettings {
    bool update_alerts = false;
    bool download_complete = false;

    bool operator==(NotificationSettings const&) const = default;
};

// The settings page's record; the back end stores it and gives it back, nothing more.
struct AppSettings {
    std::string storage_directory;
    std::string update_check_frequency;
    bool launch_at_startup = false;
    std::string default_view;
    NotificationSettings notifications;

    bool operator==(AppSettings const&) const = default;
};

// Keys in declared order: storageDirectory, updateCheckFrequency, launchAtStartup,
// defaultView, notifications {updateAlerts, downloadComplete}.
void to_json(nlohmann::ordered_json&, NotificationSettings const&);
void to_json(nlohmann::ordered_json&, AppSettings const&);

// The stored form: compact JSON, every key, in declared order. Json error if writing fails.
Result<std::string> write_app_settings(AppSettings const&);

// Strict readers, keyed (every key required, unknown keys skipped) or positional (an array
// of exactly 5, and notifications of exactly 2). The error is the reader's description,
// with " at line L column C" when read from text.
tl::expected<AppSettings, std::string> read_app_settings_text(std::string_view text);
tl::expected<AppSettings, std::string> read_app_settings_value(nlohmann::ordered_json const& value);

}
