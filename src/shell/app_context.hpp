#pragma once

#include "assets/embedded_assets.hpp"
#include "shell/permissions.hpp"
#include "util/build_info.hpp"
#include "util/cloud_base.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tavrel {

struct SemanticVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
};

// "1.2.3" and nothing else (no pre-release or build part).
std::optional<SemanticVersion> parse_version(std::string const& text);

struct WindowConfig {
    std::string label = "main";
    std::string title = "Tavrel";
    std::string page = "index.html";
    int width = 1200;
    int height = 800;
    bool resizable = true;
    bool visible = true;
};

struct PackageInfo {
    std::string name = "Tavrel";
    SemanticVersion version;
    std::string authors = "Tavrel";
    std::string description = "Tavrel Manager - Desktop AI Model Management";
    std::string package_name = "tavrel-manager";
};

// Everything the window shell needs before it starts: who the application is, its one
// window, the embedded pages, the window icon and the permission grants. Constant data.
struct AppContext {
    std::string product_name = "Tavrel";
    std::string version { program_version() };
    // The cloud service's base URL of this run (TAVREL_API_URL or the build setting), handed
    // to the page, which fetches the skill registry from it.
    std::string cloud_base_url { cloud_base_url_of_run() };
    // The run is the demo against the cloud service's local stand-in; the page says so.
    bool demo = false;
    std::string identifier = "com.tavrel.manager";
    std::string dev_url; // the development server; the built program never contacts it
    std::string frontend_dist = "../dist";
    WindowConfig main_window;
    EmbeddedAssetMap const* assets = nullptr;
    std::span<std::uint8_t const> icon_rgba;
    PackageInfo package;
    PermissionAuthority permissions;
};

// Assembles the context around the embedded front end; nothing when one of the program's
// own constants does not parse (a fault of the build).
std::optional<AppContext> build_app_context(EmbeddedAssetMap const& assets);

// Runs build_app_context on a thread of its own with an 8 MiB stack and waits for it.
// Failing to start the thread, or a failed builder, prints one line and ends the process
// with status 101.
AppContext run_context_builder(EmbeddedAssetMap const& assets);

}
