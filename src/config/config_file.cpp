/*
 * Loads, checks and replaces config.json on disk. A save writes and syncs a temporary file, moves
 * an unreadable old file out of the way, then renames the new one into place; that order keeps the
 * old file until its replacement is complete. commit_config_change puts an in-memory edit on top
 * of such a save. Loading and saving judge a file with the same read_config_text, so what one
 * rejects the other sets aside.
 */
#include "config/config_file.hpp"

#include "util/file_text.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/write_all.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

namespace {

namespace fs = std::filesystem;

// Reports the first error met. The descriptor is closed on every path after a successful open, and
// a close error counts only if writing and syncing went well.
Result<void> write_file_synced(fs::path const& path, std::string_view text)
{
    // O_TRUNC clears whatever an interrupted save left in the temporary file. The mode applies
    // only when the file is created, and the umask may narrow it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(AppError::from_errno(errno));
    auto written = write_all(fd, text);
    if (written && ::fsync(fd) != 0)
        written = fail(AppError::from_errno(errno));
    if (::close(fd) != 0 && written)
        written = fail(AppError::from_errno(errno));
    return written;
}

// What stands at the configuration's path.
enum class Presence { Missing, RegularFile, OtherFile };

Presence presence_of(fs::path const& path)
{
    struct stat st { };
    // stat follows symbolic links, so a link to a regular file counts as RegularFile and a
    // dangling link as Missing. Any other stat failure is Missing too.
    if (::stat(path.c_str(), &st) != 0)
        return Presence::Missing;
    return S_ISREG(st.st_mode) ? Presence::RegularFile : Presence::OtherFile;
}

// Reads a regular file. Opened without blocking, so a FIFO put in its place meanwhile is
// refused rather than waited on.
Result<std::string> read_regular_file(fs::path const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(AppError::from_errno(errno));
    struct stat st { };
    // The type is checked on the open descriptor, so it describes the file actually opened even if
    // the path has been replaced since presence_of looked at it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(AppError::io("Failed to read " + path.string() + ": not a regular file"));
    }
    auto text = read_to_end(fd);
    ::close(fd);
    return text;
}

// The configuration the file's bytes hold, or why they hold none.
tl::expected<Config, std::string> read_config_text(std::string const& text)
{
    if (!is_valid_utf8(text))
        return tl::unexpected(std::string("the file is not UTF-8 text"));
    auto config = parse_config_json(text);
    if (!config)
        return tl::unexpected(config.error().to_string());
    return std::move(*config);
}

// Whether a write must first set aside what stands at `path`.
bool must_set_aside(fs::path const& path)
{
    switch (presence_of(path)) {
    case Presence::Missing: return false;
    case Presence::OtherFile: return true;
    case Presence::RegularFile: break;
    }
    auto text = read_regular_file(path);
    // A file that can't be opened or read is set aside just like one with bad contents. Only a
    // file that parses as a configuration may be replaced directly.
    return !text || !read_config_text(*text);
}

void warn_everywhere(std::string const& message)
{
    std::fprintf(stderr, "Warning: %s\n", message.c_str());
    log_to_file_only(LogLevel::Warn, message);
}

Result<void> set_aside(fs::path const& config_file)
{
    fs::path invalid = config_invalid_path(config_file);
    std::error_code ec;
    // The older ".invalid" entry may be a directory, which a rename could not replace if it had
    // contents or if a plain file were moving there. remove_all reports no error when nothing
    // exists.
    fs::remove_all(invalid, ec);
    if (ec)
        return fail(AppError::io("Cannot replace " + invalid.string() + ": " + ec.message()));
    if (::rename(config_file.c_str(), invalid.c_str()) != 0)
        return fail(
            AppError::io("Cannot move " + config_file.string() + " aside: " + AppError::from_errno(errno).text()));
    warn_everywhere(
        "config.json could not be read; it was moved to " + invalid.string() + " and a new one written in its place");
    return {};
}

void warn_invalid(std::string const& reason)
{
    std::fputs("Warning: config.json is invalid, using defaults\n", stderr);
    log_to_file_only(LogLevel::Warn, "config.json is invalid, using defaults: " + reason);
}

}

fs::path config_temp_path(fs::path const& config_file)
{
    // Only the last extension is replaced and the dot is added: "config.json" becomes "config"
    // plus ".json.tmp". The result is in the same folder, which the final rename needs, since
    // rename can't cross file systems.
    return fs::path(config_file).replace_extension("json.tmp");
}

fs::path config_invalid_path(fs::path const& config_file)
{
    fs::path invalid = config_file;
    // += appends to the file name itself, giving "config.json.invalid"; the / operator would name
    // a child of config.json.
    invalid += ".invalid";
    return invalid;
}

Result<void> save_config_file(fs::path const& config_file, Config const& config)
{
    auto temp = config_temp_path(config_file);
    auto saved = write_file_synced(temp, write_config_json(config));
    // This happens only after the new text is safely in the temporary file, so a full disk, for
    // example, fails earlier and leaves the unreadable file where it was.
    if (saved && must_set_aside(config_file))
        saved = set_aside(config_file);
    // rename swaps the name in one step: another reader opens either the old file or the complete
    // new one.
    if (saved && ::rename(temp.c_str(), config_file.c_str()) != 0)
        saved = fail(AppError::from_errno(errno));
    if (!saved) {
        std::error_code ignored;
        // A failed removal is ignored so that the caller gets the error that stopped the save.
        fs::remove(temp, ignored);
    }
    return saved;
}

Result<void> commit_config_change(fs::path const& config_file, Config& live,
    std::function<Result<void>(Config&)> const& change)
{
    Config changed = live;
    // An error from `change` or from the save returns before `live` is assigned, so memory never
    // gets ahead of the file.
    TRY(change(changed));
    TRY(save_config_file(config_file, changed));
    live = std::move(changed);
    return {};
}

Result<Config> load_or_create_config(fs::path const& config_file)
{
    switch (presence_of(config_file)) {
    case Presence::Missing: {
        Config defaults = default_config();
        TRY(save_config_file(config_file, defaults));
        return defaults;
    }
    case Presence::OtherFile: warn_invalid("it is not a regular file"); return default_config();
    case Presence::RegularFile: break;
    }
    // A regular file that can't be read is returned as an error here; only contents that were read
    // and then rejected fall back to defaults.
    std::string text = TRY(read_regular_file(config_file));
    auto config = read_config_text(text);
    if (!config) {
        warn_invalid(config.error());
        return default_config();
    }
    return std::move(*config);
}

}
