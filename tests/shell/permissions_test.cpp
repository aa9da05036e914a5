/*
 * Checks the permission tables and the decision made from them for a call. The authority is built
 * for the window "main": its manifests describe what can be allowed or denied, its grants hold
 * what that window may call, and check() turns a command, a window and the page's origin into a
 * route. The tests follow that path from manifests to grants to decisions and read one shared
 * authority.
 */
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

namespace {

using tavrel::CallDecision;
using tavrel::PermissionAuthority;
using Route = CallDecision::Route;

// Built on the first call and then only read through a const reference, so the tests can run in
// any order.
PermissionAuthority const& authority()
{
    static PermissionAuthority const a = PermissionAuthority::build("main");
    return a;
}

TEST(Permissions, ManifestsHoldAllowAndDenyForEveryCommand)
{
    auto const& manifests = authority().manifests();
    EXPECT_EQ(manifests.size(), 11u);
    std::size_t permissions = 0;
    for (auto const& [group, manifest] : manifests) {
        permissions += manifest.permissions.size();
        EXPECT_EQ(manifest.default_set.identifier, "default") << group;
        EXPECT_TRUE(manifest.default_set.description.empty()) << group;
    }
    // Allow and deny entries come in pairs, as for set_always_on_top below, so one more command
    // raises this total by two.
    EXPECT_EQ(permissions, 336u);
    auto const& window = manifests.at("core:window").permissions;
    auto const& allow = window.at("allow-set-always-on-top");
    EXPECT_EQ(allow.allow, std::vector<std::string> { "set_always_on_top" });
    EXPECT_TRUE(allow.deny.empty());
    EXPECT_EQ(window.at("deny-set-always-on-top").deny, std::vector<std::string> { "set_always_on_top" });
    // The order of the entries counts in this comparison. Each one names another group's default
    // set, so granting the core default reaches through to all nine.
    EXPECT_EQ(manifests.at("core").default_set.permissions,
        (std::vector<std::string> { "core:path:default", "core:event:default", "core:window:default",
            "core:webview:default", "core:app:default", "core:image:default", "core:resources:default",
            "core:menu:default", "core:tray:default" }));
    EXPECT_EQ(manifests.at("shell").default_set.permissions, std::vector<std::string> { "allow-open" });
    // The program's own commands have no manifest and no entry among the grants; CallCheck shows
    // them routed to Application for a local page all the same.
    EXPECT_FALSE(authority().has_app_manifest());
}

TEST(Permissions, MainIsGrantedNinetyThreeCommandsForItsOwnPagesOnly)
{
    auto const& grants = authority().grants();
    EXPECT_EQ(grants.size(), 93u);
    std::map<std::string, int> by_prefix;
    for (auto const& [name, entries] : grants) {
        // Keeps the name up to and including the bar: "plugin:event|listen" is counted under
        // "plugin:event|". A name without a bar would give an empty prefix and fail the comparison
        // below.
        by_prefix[name.substr(0, name.find('|') + 1)]++;
        // Stops the test here on a mismatch, because the next lines index the first entry.
        ASSERT_EQ(entries.size(), 1u) << name;
        EXPECT_EQ(entries[0].window_pattern, "main") << name;
        EXPECT_TRUE(entries[0].local_origin_only) << name;
    }
    // These counts add up to the 93 above, so a newly granted command changes both numbers, and
    // the one in the application context's test.
    std::map<std::string, int> const expected = { { "plugin:app|", 8 }, { "plugin:event|", 4 }, { "plugin:image|", 5 },
        { "plugin:menu|", 22 }, { "plugin:path|", 8 }, { "plugin:resources|", 1 }, { "plugin:shell|", 1 },
        { "plugin:tray|", 12 }, { "plugin:webview|", 4 }, { "plugin:window|", 28 } };
    EXPECT_EQ(by_prefix, expected);
}

TEST(Permissions, CallCheck)
{
    // A plugin call needs a grant, the window "main" and a local page; the refused cases miss at
    // least one of these. "plugin:window|close" is refused for want of a grant, while
    // "plugin:event|listen" is refused only from another window or origin.
    struct Case {
        char const* command;
        char const* window;
        bool local;
        Route route;
    } const cases[] = {
        { "plugin:event|listen", "main", true, Route::Plugin },
        { "plugin:event|unlisten", "main", true, Route::Plugin }, { "plugin:shell|open", "main", true, Route::Plugin },
        { "plugin:resources|close", "main", true, Route::Plugin },
        { "plugin:window|title", "main", true, Route::Plugin }, { "plugin:window|close", "main", true, Route::Refused },
        { "plugin:window|set_title", "main", true, Route::Refused },
        { "plugin:webview|create_webview_window", "main", true, Route::Refused },
        { "plugin:shell|execute", "main", true, Route::Refused },
        { "plugin:app|app_hide", "main", true, Route::Refused },
        { "plugin:nosuch|thing", "main", true, Route::Refused },
        { "plugin:event|listen", "other", true, Route::Refused },
        { "plugin:event|listen", "main", false, Route::Refused }, { "get_config", "main", true, Route::Application },
        { "get_config", "main", false, Route::Refused },
        { "no_such_command", "main", true, Route::Application }, // the dispatcher answers "not found"
    };
    for (auto const& c : cases) {
        auto decision = authority().check(c.command, c.window, c.local);
        EXPECT_EQ(decision.route, c.route) << c.command << " from " << c.window << (c.local ? "" : " (other origin)");
        if (decision.route == Route::Refused) {
            EXPECT_NE(decision.refusal.find(c.command), std::string::npos) << "the refusal names " << c.command;
        }
    }
}

}
