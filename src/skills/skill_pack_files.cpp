#include "skills/skill_pack_files.hpp"

#include "config/data_paths.hpp"
#include "skills/skill_pack_id.hpp"
#include "util/in_use_lock.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tavrel {

namespace fs = std::filesystem;

namespace {

// Staging folders are named ".<id>:unpacking-XXXXXX": a ":" never occurs in a pack id, so
// no pack folder can carry such a name.
constexpr std::string_view staging_mark = ":unpacking-";

std::string staging_prefix(std::string const& id)
{
    return "." + id + std::string(staging_mark);
}

AppError io_error(fs::path const& path, std::error_code ec)
{
    return AppError::io(path_text(path) + ": " + ec.message());
}

Result<fs::path> make_staging(fs::path const& skills_dir, std::string const& id)
{
    std::string name = path_text(skills_dir / (staging_prefix(id) + "XXXXXX"));
    if (!::mkdtemp(name.data()))
        return fail(AppError::io(name + ": " + std::strerror(errno)));
    return fs::path(name);
}

// Moves the entries of `from` into the folder `into`: folders present on both sides are
// merged, anything else of the same name is replaced. No link in `into` is followed.
Result<void> merge_into(fs::path const& from, fs::path const& into)
{
    std::error_code ec;
    std::vector<fs::path> entries;
    for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        entries.push_back(it->path());
    if (ec)
        return fail(io_error(from, ec));
    for (auto const& source : entries) {
        auto target = into / source.filename();
        bool source_is_folder = fs::is_directory(fs::symlink_status(source, ec));
        auto target_status = fs::symlink_status(target, ec);
        ec.clear(); // a missing target is no error
        if (source_is_folder && fs::is_directory(target_status)) {
            TRY(merge_into(source, target));
            continue;
        }
        if (fs::is_directory(target_status) || (source_is_folder && fs::exists(target_status)))
            fs::remove_all(target, ec);
        if (!ec)
            fs::rename(source, target, ec);
        if (ec)
            return fail(io_error(target, ec));
    }
    return {};
}

// Puts the unpacked staging folder in the pack folder's place; true when the pack folder
// is new.
Result<bool> place(fs::path const& staging, fs::path const& folder)
{
    std::error_code ec;
    auto status = fs::symlink_status(folder, ec);
    ec.clear(); // a missing folder is no error
    if (fs::is_directory(status)) {
        TRY(merge_into(staging, folder));
        return false;
    }
    // Nothing there, or a file or link in the pack folder's place, which the folder replaces.
    if (fs::exists(status))
        fs::remove(folder, ec);
    if (!ec)
        fs::rename(staging, folder, ec);
    if (ec)
        return fail(io_error(folder, ec));
    return true;
}

}

Result<bool> unpack_skill_pack(std::string_view archive, fs::path const& skills_dir, std::string const& id,
    UnpackLimits const& limits)
{
    std::error_code ec;
    fs::create_directories(skills_dir, ec);
    if (ec)
        return fail(AppError::io(ec.message()));
    auto staging = TRY(make_staging(skills_dir, id));
    InUseLock in_use(staging); // until the folder is placed or removed
    auto unpacked = unpack_gzip_tar(archive, staging, limits);
    auto placed = unpacked ? place(staging, skill_pack_folder(skills_dir, id))
                           : Result<bool>(fail(AppError::generic("Failed to extract skill pack: " + unpacked.error())));
    fs::remove_all(staging, ec);
    return placed;
}

Result<void> remove_skill_pack_files(fs::path const& skills_dir, std::string const& id)
{
    std::error_code ec;
    std::vector<fs::path> doomed { skill_pack_folder(skills_dir, id) };
    auto prefix = staging_prefix(id);
    for (auto it = fs::directory_iterator(skills_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (it->path().filename().string().starts_with(prefix))
            doomed.push_back(it->path());
    for (auto const& path : doomed) {
        fs::remove_all(path, ec);
        if (ec)
            return fail(AppError::io("Could not remove " + path_text(path) + ": " + ec.message()));
    }
    return {};
}

int remove_leftover_staging(fs::path const& skills_dir)
{
    int removed = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(skills_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        auto name = it->path().filename().native();
        bool staging = name.starts_with('.') && name.find(staging_mark) != std::string::npos;
        if (staging && it->is_directory(ec) && !it->is_symlink(ec) && remove_when_unused(it->path()))
            ++removed;
    }
    return removed;
}

}
