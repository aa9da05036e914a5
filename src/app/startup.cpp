#include "app/startup.hpp"

#include "config/config_file.hpp"
#include "config/data_paths.hpp"
#include "db/database.hpp"
#include "util/text.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tavrel {

namespace fs = std::filesystem;

bool has_exact_argument(int argc, char** argv, std::string_view flag)
{
    for (int i = 0; i < argc; ++i)
        if (argv[i] && flag == argv[i])
            return true;
    return false;
}

static tl::expected<std::string, AppError> read_text_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return tl::unexpected(AppError::from_errno(errno ? errno : EIO));
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad())
        return tl::unexpected(AppError::from_errno(EIO));
    std::string text = out.str();
    if (!is_valid_utf8(text))
        return tl::unexpected(AppError::io("stream did not contain valid UTF-8"));
    return text;
}

tl::expected<Config, StartupFailure> load_or_create_config(fs::path const& config_file)
{
    std::error_code ec;
    fs::status(config_file, ec);
    bool exists = !ec && fs::exists(config_file, ec);
    if (exists) {
        auto text = read_text_file(config_file);
        if (!text)
            return tl::unexpected(StartupFailure { "Failed to read config.json", text.error().debug() });
        auto parsed = parse_config_json(*text);
        if (parsed)
            return std::move(*parsed);
        std::fputs("Warning: config.json is invalid, using defaults\n", stderr);
        return default_config();
    }
    Config config = default_config();
    if (auto written = save_config_file(config_file, config); !written)
        return tl::unexpected(StartupFailure { "Failed to write default config.json", written.error().debug() });
    return config;
}

tl::expected<std::shared_ptr<AppState>, StartupFailure> build_app_state()
{
    auto paths = create_data_dirs();
    if (!paths)
        return tl::unexpected(StartupFailure { "Failed to create ~/.tavrel/ directory structure", paths.error().debug() });
    auto config = load_or_create_config(paths->config_file);
    if (!config)
        return tl::unexpected(config.error());
    auto db = DatabaseHandle::open(paths->db_file);
    if (!db)
        return tl::unexpected(StartupFailure { "Failed to open database", db.error().debug() });
    return AppState::create(std::move(*paths), std::move(*db), std::move(*config));
}

}
