#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

struct Permission {
    std::string identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

// The permissions of one plug-in group: allow-/deny- for each of its commands and the
// default set that window "main" is granted.
struct PermissionManifest {
    PermissionSet default_set;
    std::map<std::string, Permission> permissions;
};

// Who may call a command: pages of the application's own origin in windows whose label
// matches the pattern (an exact label: the pattern holds no wildcard).
struct GrantEntry {
    bool local_origin_only = true;
    std::string window_pattern;
};

struct CallDecision {
    enum class Route { Application, Plugin, Refused };
    Route route;
    std::string refusal; // Refused: the error the page gets, naming the command
};

// The plug-in manifests and the resolved grants, fixed when the program is built.
class PermissionAuthority {
public:
    static PermissionAuthority build(std::string const& window_pattern);

    // Where a call from a page goes: the application's dispatcher, a plug-in, or nowhere.
    CallDecision check(std::string_view command, std::string_view window_label, bool from_local_origin) const;

    std::map<std::string, PermissionManifest> const& manifests() const { return m_manifests; }
    std::map<std::string, std::vector<GrantEntry>> const& grants() const { return m_grants; }
    bool has_app_manifest() const { return false; }

private:
    bool granted(std::string const& command, std::string_view window_label, bool from_local_origin) const;

    std::map<std::string, PermissionManifest> m_manifests;
    std::map<std::string, std::vector<GrantEntry>> m_grants;
};

}
