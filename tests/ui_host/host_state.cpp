/*
 * Supplies the host with its application state and the interface's files, each from a source
 * chosen at compile time. The state comes from the program's own start-up code where that header
 * exists, and otherwise from the data directories, the database and a default configuration. Files
 * come from an embedded table or from a folder on disk.
 */
#include "host_state.hpp"

#include "config/data_paths.hpp"
#include "db/database.hpp"

#if __has_include("app/startup.hpp")
#include "app/startup.hpp"
#define TAVREL_UI_HOST_STARTUP 1
#endif

#ifdef TAVREL_UI_HOST_EMBEDDED
#include "assets/embedded_assets.hpp"
#else
#include <fstream>
#include <sstream>
#endif

namespace tavrel::ui_host {

tl::expected<std::shared_ptr<AppState>, std::string> build_host_state()
{
#ifdef TAVREL_UI_HOST_STARTUP
    auto state = build_app_state();
    if (!state)
        return tl::unexpected(state.error().text());
    return *state;
#else
    // Each step needs the one before it: the database path comes from the directories' result. The
    // first failure returns its message as plain text.
    auto paths = create_data_dirs();
    if (!paths)
        return tl::unexpected(paths.error().message());
    auto db = DatabaseHandle::open(paths->db_file);
    if (!db)
        return tl::unexpected(db.error().message());
    return AppState::create(*paths, *db, Config {});
#endif
}

#ifdef TAVREL_UI_HOST_EMBEDDED

std::optional<HostFile> find_asset(std::string_view path)
{
    auto file = embedded_assets().find(path);
    if (!file)
        return std::nullopt;
    return HostFile { std::move(file->bytes), std::move(file->content_type) };
}

#else

// Without the embedded table, the files come from the front end's build folder.
std::optional<HostFile> find_asset(std::string_view path)
{
    // Two dots in a row anywhere refuse the path, so "/../x" finds nothing, and neither does a
    // file named "a..b.js".
    if (path.find("..") != std::string_view::npos)
        return std::nullopt;
    // No separator is added, so the path must bring its leading slash, as "/index.html" does.
    std::ifstream in(std::string(TAVREL_UI_HOST_DIST) + std::string(path), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto ends_with = [&](std::string_view suffix) { return path.ends_with(suffix); };
    // Suffixes are matched with case: "/assets/app.js" gives text/javascript, while "/APP.JS"
    // falls through to application/octet-stream.
    std::string type = ends_with(".html") ? "text/html"
        : ends_with(".js") ? "text/javascript"
        : ends_with(".css") ? "text/css"
        : ends_with(".png") ? "image/png"
        : ends_with(".svg") ? "image/svg+xml"
                            : "application/octet-stream";
    return HostFile { bytes.str(), type };
}

#endif

}
