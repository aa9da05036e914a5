/*
 * Decides whether a call from a page goes to a plug-in, to the application or nowhere. A fixed
 * table names the plug-in commands and the default set of each group; build() turns it into
 * manifests and then into a map from full command name to grants. At run time check() only reads
 * that map, so a plug-in command that is not in a default set is refused whatever implements it.
 * Application commands need no grant, only a page of the application's own origin.
 */
#include "shell/permissions.hpp"

#include <algorithm>

namespace tavrel {

namespace {

// One row of the table. Names in granted have to be spelled as in commands: manifest_of walks
// commands and looks each one up in granted, so a name found only in granted has no effect.
struct Group {
    char const* name;
    std::vector<char const*> commands;
    std::vector<char const*> granted; // the commands of its default set; empty with all_granted
    bool all_granted = false;
};

// Every plug-in group of the shell with its commands, and what window "main" gets of each.
std::vector<Group> const& groups()
{
    // Built once, on the first call, and kept until the program ends, so the reference handed out
    // stays valid.
    static std::vector<Group> const table = {
        { "core:app",
            { "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
                "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
                "set_dock_visibility", "shell_version", "supports_multiple_windows", "version" },
            { "bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
                "supports_multiple_windows", "version" } },
        { "core:event", { "emit", "emit_to", "listen", "unlisten" }, {}, true },
        { "core:image", { "from_bytes", "from_path", "new", "rgba", "size" }, {}, true },
        { "core:menu",
            { "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text" },
            {}, true },
        { "core:path",
            { "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory" },
            {}, true },
        { "core:resources", { "close" }, {}, true },
        { "core:tray",
            { "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                "set_visible" },
            {}, true },
        { "core:webview",
            { "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
                "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
                "set_webview_background_color", "set_webview_focus", "set_webview_position", "set_webview_size",
                "set_webview_zoom", "webview_close", "webview_hide", "webview_position", "webview_show",
                "webview_size" },
            { "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size" } },
        { "core:window",
            { "activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
                "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
                "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
                "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
                "maximize", "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
                "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom",
                "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
                "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
                "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
                "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable",
                "set_min_size", "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
                "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
                "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces",
                "show", "start_dragging", "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize",
                "unminimize" },
            { "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
                "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title" } },
        { "shell", { "execute", "kill", "open", "spawn", "stdin_write" }, { "open" } },
    };
    return table;
}

// "set_always_on_top" -> "set-always-on-top"
std::string dashed(std::string text)
{
    std::replace(text.begin(), text.end(), '_', '-');
    return text;
}

// "core:window" + "title" -> "plugin:window|title"
std::string full_name(std::string_view group, std::string_view command)
{
    // Only the "core:" prefix is cut; "shell" has none, so its open command becomes
    // "plugin:shell|open". The result has to match the name the page sends, character for
    // character, as it is the key of the grant map.
    if (group.starts_with("core:"))
        group.remove_prefix(5);
    return "plugin:" + std::string(group) + "|" + std::string(command);
}

// Gives every command of the group an allow and a deny permission, and puts the allow ids of the
// granted commands in the default set. For "shell" that makes ten permissions from five commands,
// and a default set of just "allow-open".
PermissionManifest manifest_of(Group const& group)
{
    PermissionManifest manifest;
    manifest.default_set.identifier = "default";
    for (std::string command : group.commands) {
        auto allow = "allow-" + dashed(command);
        auto deny = "deny-" + dashed(command);
        manifest.permissions.emplace(allow, Permission { allow, { command }, {} });
        manifest.permissions.emplace(deny, Permission { deny, {}, { command } });
        // command is a std::string, so == compares the text and not the pointers.
        bool in_default = group.all_granted
            || std::find_if(group.granted.begin(), group.granted.end(), [&](char const* g) { return command == g; })
                != group.granted.end();
        if (in_default)
            manifest.default_set.permissions.push_back(allow);
    }
    return manifest;
}

// This manifest only refers to the default sets of the core groups by id, such as
// "core:path:default"; it has no permissions of its own, and the grants do not come from it. A new
// core group in the table needs its name added here too.
PermissionManifest core_manifest()
{
    PermissionManifest manifest;
    manifest.default_set.identifier = "default";
    for (auto const* group : { "path", "event", "window", "webview", "app", "image", "resources", "menu", "tray" })
        manifest.default_set.permissions.push_back("core:" + std::string(group) + ":default");
    return manifest;
}

}

// The window given here is the only one that gets grants; each of them is limited to the
// application's own origin.
PermissionAuthority PermissionAuthority::build(std::string const& window_pattern)
{
    PermissionAuthority authority;
    authority.m_manifests.emplace("core", core_manifest());
    for (auto const& group : groups()) {
        // emplace returns the stored manifest, so the expansion below reads the one kept in the
        // authority. at() finds every id, because manifest_of adds a permission before it puts its
        // id in the default set. For "shell" the path is "allow-open", then "open", then a grant
        // under "plugin:shell|open".
        auto const& manifest = authority.m_manifests.emplace(group.name, manifest_of(group)).first->second;
        // Window "main" holds every group's default set: expand it to commands.
        for (auto const& id : manifest.default_set.permissions)
            for (auto const& command : manifest.permissions.at(id).allow)
                authority.m_grants[full_name(group.name, command)].push_back(GrantEntry { true, window_pattern });
    }
    return authority;
}

// True when at least one grant of the command fits both the window and the origin. A command
// without an entry in the map is simply not granted.
bool PermissionAuthority::granted(std::string const& command, std::string_view window_label,
    bool from_local_origin) const
{
    auto it = m_grants.find(command);
    if (it == m_grants.end())
        return false;
    return std::any_of(it->second.begin(), it->second.end(), [&](GrantEntry const& entry) {
        // The pattern is compared with the whole label for equality. A grant limited to the local
        // origin does not count for a page from elsewhere, even in the right window.
        return entry.window_pattern == window_label && (from_local_origin || !entry.local_origin_only);
    });
}

// Sorts a call into one of three routes. A refusal carries the text that explains it; the other
// two routes leave it empty.
CallDecision PermissionAuthority::check(std::string_view command, std::string_view window_label,
    bool from_local_origin) const
{
    using Route = CallDecision::Route;
    std::string name(command);
    // Both the prefix and the bar are needed: "plugin:shell|open" is a plug-in call, while a name
    // without a bar is treated as an application command.
    bool plugin = command.starts_with("plugin:") && command.find('|') != std::string_view::npos;
    if (plugin && granted(name, window_label, from_local_origin))
        return { Route::Plugin, {} };
    // Plug-in calls end here at the latest, so one without a grant, such as "plugin:shell|spawn",
    // can't fall through to the application's dispatcher.
    if (plugin)
        return { Route::Refused,
            name + " not allowed: window " + std::string(window_label) + " holds no grant for it" };
    // The window label plays no part for application commands; the origin alone decides.
    if (from_local_origin)
        return { Route::Application, {} };
    return { Route::Refused, name + " not allowed: only the application's own pages may call it" };
}

}
