/*
 * Builds the shared application state step by step, or only locates the runtime program and prints
 * it. Both paths create the data directories first and then load the configuration, since each
 * step needs paths or settings from the one before. The first failure ends the sequence and comes
 * back as a message with its cause.
 */
#include "app/startup.hpp"

#include "config/config_file.hpp"
#include "config/data_paths.hpp"
#include "db/database.hpp"
#include "runtime/llama_server.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "util/log.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdio>

namespace tavrel {

namespace fs = std::filesystem;

bool has_exact_argument(int argc, char** argv, std::string_view flag)
{
    for (int i = 0; i < argc; ++i)
        if (argv[i] && flag == argv[i])
            return true;
    return false;
}

// Both calls are best effort: their results are discarded, so start-up goes on if either fails.
void keep_out_of_core_dumps()
{
    // A password, the session key and tokens pass through this process's memory.
    rlimit none { 0, 0 };
    (void)::setrlimit(RLIMIT_CORE, &none);
    (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

static tl::expected<Config, StartupFailure> startup_config(fs::path const& config_file)
{
    std::error_code ec;
    // Must be asked before loading, which may create the file. It only decides whether a failure
    // is reported as a failed read or a failed write.
    bool existed = fs::exists(config_file, ec) && !ec;
    auto config = load_or_create_config(config_file);
    if (!config)
        return tl::unexpected(StartupFailure {
            existed ? "Failed to read config.json" : "Failed to write default config.json", config.error().debug() });
    return std::move(*config);
}

tl::expected<std::shared_ptr<AppState>, StartupFailure> build_app_state()
{
    keep_out_of_core_dumps();
    auto paths = create_data_dirs();
    if (!paths)
        return tl::unexpected(
            StartupFailure { "Failed to create ~/.tavrel/ directory structure", paths.error().debug() });
    // Opened as soon as its directory exists; the configured level can be applied only once the
    // configuration is loaded.
    open_log_file(paths->logs_dir / "tavrel.log");
    auto config = startup_config(paths->config_file);
    if (!config)
        return tl::unexpected(config.error());
    set_log_file_level(log_level_from_text(config->logging.level));
    auto db = DatabaseHandle::open(paths->db_file);
    if (!db)
        return tl::unexpected(StartupFailure { "Failed to open database", db.error().debug() });
    // paths, db and config are moved from here, so nothing below may use them.
    auto state = AppState::create(std::move(*paths), std::move(*db), std::move(*config));
    // Before anything can start a server of its own.
    state->runtime().end_stale_server();
    return state;
}

int print_runtime_program()
{
    auto paths = create_data_dirs();
    if (!paths) {
        std::fprintf(stderr, "%s\n", paths.error().text().c_str());
        return 1;
    }
    auto config = startup_config(paths->config_file);
    if (!config) {
        std::fprintf(stderr, "%s\n", config.error().text().c_str());
        return 1;
    }
    auto program = find_llama_server(config->runtime.binary_path, paths->runtimes_dir);
    if (!program) {
        std::fprintf(stderr, "%s\n", program.error().text().c_str());
        return 1;
    }
    // Only the path goes to standard output and errors go to standard error, so a caller can
    // capture the output directly.
    std::printf("%s\n", program->c_str());
    return 0;
}

}
