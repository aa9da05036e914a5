/*
 * Works out where the application keeps its data and creates those folders. create_data_dirs()
 * finds the home directory, checks that it is fit for private data, derives the paths and only
 * then makes the directories, so a refused home is left untouched. DataPaths::under() only
 * computes names, without looking at the disk. The first failing step ends the sequence with its
 * error.
 */
#include "config/data_paths.hpp"

#include "util/text.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrel {

namespace fs = std::filesystem;

DataPaths DataPaths::under(fs::path const& home)
{
    fs::path base = home / ".tavrel";
    return DataPaths {
        .base_dir = base,
        .config_file = base / "config.json",
        .models_dir = base / "models",
        .runtimes_dir = base / "runtimes",
        .logs_dir = base / "logs",
        .skills_dir = base / "skills",
        .indexes_dir = base / "indexes",
        .adapters_dir = base / "adapters",
        .registry_cache_dir = base / "registry-cache",
        .db_file = base / "tavrel.db",
    };
}

std::optional<fs::path> home_directory()
{
    // An empty or relative HOME is passed over in favour of the password database, since a
    // relative one would make the data folder depend on the working directory.
    if (char const* home = std::getenv("HOME"); home && home[0] == '/')
        return fs::path(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no fixed limit, and 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // A user without an entry gives return value 0 with `found` null, so both must be tested.
    // pw_dir points into `buffer`, and the path returned below copies it before the buffer goes
    // away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return std::nullopt;
    if (found->pw_dir[0] != '/')
        return std::nullopt;
    return fs::path(found->pw_dir);
}

static Result<void> make_dir(fs::path const& dir, mode_t mode)
{
    std::error_code ec;
    // Missing parents are created too, and a directory that already exists is not an error, so
    // this can run at every start.
    fs::create_directories(dir, ec);
    if (ec)
        return fail(AppError::io(ec.message() + " (os error " + std::to_string(ec.value()) + ")"));
    if (!fs::is_directory(dir, ec))
        return fail(AppError::from_errno(EEXIST));
    // Mode 0 means that the permissions are left alone. The base folder is given 0700 even if it
    // existed before with wider ones.
    if (mode != 0)
        ::chmod(dir.c_str(), mode);
    return {};
}

Result<void> create_data_dirs_at(DataPaths const& paths)
{
    // The base comes first because the other folders lie inside it; with 0700 on it, other
    // ordinary users can't reach them whatever their own modes are.
    TRY(make_dir(paths.base_dir, 0700));
    for (auto const* dir : { &paths.models_dir, &paths.runtimes_dir, &paths.logs_dir, &paths.skills_dir,
             &paths.indexes_dir, &paths.adapters_dir, &paths.registry_cache_dir })
        TRY(make_dir(*dir, 0));
    return {};
}

Result<void> check_private_home(fs::path const& home)
{
    struct stat folder { };
    if (::stat(home.c_str(), &folder) != 0 && errno == ENOENT)
        return {}; // made for this user with the data folder
    // A missing home has been accepted above, so this refuses the remaining failures, such as a
    // parent that may not be searched.
    if (::stat(home.c_str(), &folder) != 0)
        return fail(AppError::path("Cannot use the home folder " + path_text(home) + ": " + std::strerror(errno)));
    if (!S_ISDIR(folder.st_mode))
        return fail(AppError::path("The home " + path_text(home) + " is not a folder"));
    if (folder.st_uid != ::geteuid())
        return fail(AppError::path(
            "The home folder " + path_text(home) + " belongs to another user; set HOME to a folder of your own"));
    // Tests the write bit for others: mode 0777 & 0002 gives 2 and is refused, while 0755 gives 0
    // and passes.
    if (folder.st_mode & S_IWOTH)
        return fail(AppError::path("The home folder " + path_text(home)
            + " is writable by other users, so the data would not be private; set HOME to a folder of your own"));
    auto data = home / ".tavrel";
    struct stat existing { };
    // lstat looks at the entry itself, so for a symbolic link the owner of the link is compared,
    // not that of its target. A data folder that doesn't exist yet passes.
    if (::lstat(data.c_str(), &existing) == 0 && existing.st_uid != ::geteuid())
        return fail(AppError::path("The data folder " + path_text(data) + " belongs to another user"));
    return {};
}

Result<DataPaths> create_data_dirs()
{
    auto home = home_directory();
    if (!home)
        return fail(AppError::path("Cannot determine home directory"));
    TRY(check_private_home(*home));
    DataPaths paths = DataPaths::under(*home);
    TRY(create_data_dirs_at(paths));
    return paths;
}

std::string path_text(fs::path const& path)
{
    // File names on Linux may hold arbitrary bytes, while JSON needs UTF-8. The result is meant
    // for replies and messages; for a name that had to be altered it no longer opens the file.
    return to_valid_utf8(path.native());
}

}
