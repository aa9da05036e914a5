/*
 * Creates an archive's folders, files and links below one folder that is held open as a
 * descriptor. EntryPath splits an entry's path into components, open_folders walks them from
 * m_root, and free_place adds the clearing of the last name; files and links are then created
 * relative to the descriptor that comes back. Except for directory(), a path needs at least one
 * component, because the last one names the entry. Callers must look at has_parent_reference
 * themselves for the entry's own path.
 */
#include "skills/unpack_target.hpp"

#include "skills/libarchive_functions.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tavrel {

namespace {

using Failure = tl::unexpected<std::string>;

std::string system_error(std::string const& what, int err)
{
    return what + ": " + std::strerror(err);
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    // May be negative, so the result of a failed open can be wrapped before it is tested.
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

constexpr unsigned permission_bits = 0777; // no setuid, setgid or sticky bit

}

// "/a/./b//../c" gives the parts a, b, c with has_parent_reference set. The ".." does not take b
// away, so the parts of a flagged path do not say where it really leads.
EntryPath EntryPath::parse(std::string_view path)
{
    EntryPath out;
    while (!path.empty()) {
        auto end = path.find('/');
        auto part = path.substr(0, end);
        if (part == "..")
            out.has_parent_reference = true;
        else if (!part.empty() && part != ".")
            out.parts.emplace_back(part);
        if (end == std::string_view::npos)
            break;
        path.remove_prefix(end + 1);
    }
    return out;
}

std::string EntryPath::text() const
{
    std::string out;
    for (auto const& part : parts)
        out += (out.empty() ? "" : "/") + part;
    return out;
}

std::optional<timespec> file_times(LibarchiveFunctions const& ar, archive_entry* entry)
{
    // Without a recorded time the file keeps the time at which it was written.
    if (!ar.archive_entry_mtime_is_set(entry))
        return std::nullopt;
    return timespec { ar.archive_entry_mtime(entry), ar.archive_entry_mtime_nsec(entry) };
}

tl::expected<UnpackTarget, std::string> UnpackTarget::open(std::filesystem::path const& folder)
{
    // O_NOFOLLOW covers the last component only: the folder itself may not be a link, but links in
    // the path above it are followed.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Failure(system_error(folder.string(), errno));
    return UnpackTarget(fd);
}

// Leaves -1 behind, so the moved-from object's destructor does not close the descriptor a second
// time.
UnpackTarget::UnpackTarget(UnpackTarget&& other) noexcept
    : m_root(std::exchange(other.m_root, -1))
{
}

UnpackTarget::~UnpackTarget()
{
    if (m_root >= 0)
        ::close(m_root);
}

// Holds one folder at a time, opening the next from it and then closing it. For a/b/c with count 2
// it opens a, then b, and returns the descriptor of a/b; with count 0 it returns a duplicate of
// the root.
tl::expected<int, std::string> UnpackTarget::open_folders(EntryPath const& path, size_t count, bool create)
{
    // A duplicate, since the loop closes the folder it leaves and m_root must stay open for later
    // entries.
    int current = ::dup(m_root);
    if (current < 0)
        return Failure(system_error(path.text(), errno));
    for (size_t i = 0; i < count; ++i) {
        auto const& name = path.parts[i];
        int next = ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST is accepted because something else may have made the name since the first
            // openat; the second one decides whether it is a real folder.
            if (::mkdirat(current, name.c_str(), 0755) != 0 && errno != EEXIST) {
                int err = errno;
                ::close(current);
                return Failure(system_error(path.text(), err));
            }
            next = ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        // Saved first, as close may change errno.
        int err = errno;
        ::close(current);
        // What a link or a plain file in a folder's place gives with these open flags.
        if (next < 0 && (err == ELOOP || err == ENOTDIR))
            return Failure(path.text() + ": would be written outside the pack folder or through a non-folder");
        if (next < 0)
            return Failure(system_error(path.text(), err));
        current = next;
    }
    return current;
}

UnpackTarget::Outcome UnpackTarget::clear_name(int folder, EntryPath const& path)
{
    struct stat st;
    auto const& name = path.parts.back();
    // Looks at the name itself, so a link is removed as a link and its target is left alone.
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Outcome {} : Failure(system_error(path.text(), errno));
    // Refused rather than emptied, as the folder may hold entries already unpacked.
    if (S_ISDIR(st.st_mode))
        return Failure(path.text() + ": a folder of that name exists");
    // Unlinking instead of overwriting keeps the content of a file's other hard links.
    if (::unlinkat(folder, name.c_str(), 0) != 0)
        return Failure(system_error(path.text(), errno));
    return {};
}

tl::expected<int, std::string> UnpackTarget::free_place(EntryPath const& path)
{
    // Makes missing parents, since an archive may list a file without listing its folders.
    auto folder = open_folders(path, path.parts.size() - 1, true);
    if (!folder)
        return folder;
    // The caller owns the descriptor only on success, so it is closed here on failure.
    if (auto cleared = clear_name(*folder, path); !cleared) {
        ::close(*folder);
        return Failure(cleared.error());
    }
    return folder;
}

UnpackTarget::Outcome UnpackTarget::directory(EntryPath const& path, unsigned mode)
{
    // Opens all components, the last included; an entry such as "./" has none and means the pack
    // folder itself.
    auto folder = open_folders(path, path.parts.size(), true);
    if (!folder)
        return Failure(folder.error());
    // The owner's bits are added to the mode so that later entries can still be written into the
    // folder: 0555 becomes 0755.
    Fd held { *folder };
    ::fchmod(held.fd, (mode & permission_bits) | 0700);
    return {};
}

UnpackTarget::Outcome UnpackTarget::file(EntryPath const& path, unsigned mode, LibarchiveFunctions const& ar,
    archive* reader, std::optional<timespec> mtime)
{
    auto place = free_place(path);
    if (!place)
        return Failure(place.error());
    Fd parent { *place };
    // The name has just been cleared; O_EXCL makes the open fail, not reuse the file, if something
    // has taken it since.
    Fd out { ::openat(parent.fd, path.parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
        mode & permission_bits) };
    if (out.fd < 0)
        return Failure(system_error(path.text(), errno));
    void const* block;
    size_t size;
    la_int64_t offset;
    la_int64_t end = 0;
    // Blocks carry their own offsets and may leave gaps in sparse files, hence pwrite. A status of
    // ARCHIVE_WARN still delivers data; lower codes are failures.
    for (int status; (status = ar.archive_read_data_block(reader, &block, &size, &offset)) != ARCHIVE_EOF;) {
        if (status < ARCHIVE_WARN)
            return Failure(ar.error_text(reader, "broken archive"));
        // pwrite may take fewer bytes than asked, so the rest is offered again.
        for (size_t written = 0; written < size;) {
            auto n = ::pwrite(out.fd, static_cast<char const*>(block) + written, size - written, offset + written);
            if (n < 0)
                return Failure(system_error(path.text(), errno));
            written += static_cast<size_t>(n);
        }
        end = offset + static_cast<la_int64_t>(size);
    }
    // Gives the file its length even where nothing was written: an empty last block at offset 4096
    // makes it 4096 bytes long.
    if (::ftruncate(out.fd, std::max<la_int64_t>(end, 0)) != 0)
        return Failure(system_error(path.text(), errno));
    // Set after the last write, which would otherwise renew the modification time; the access time
    // is left as it is.
    if (mtime) {
        timespec times[2] = { { 0, UTIME_OMIT }, *mtime };
        ::futimens(out.fd, times);
    }
    return {};
}

UnpackTarget::Outcome UnpackTarget::symbolic_link(EntryPath const& path, std::string_view link_target)
{
    // A relative target whose ".." steps all come first and climb no higher than the
    // entry's own folder: it resolves inside the pack folder, whatever the links it passes.
    auto depth = path.parts.size() - 1;
    bool inside = !link_target.empty() && link_target.front() != '/';
    size_t climbs = 0;
    bool descended = false;
    for (auto rest = link_target; inside && !rest.empty();) {
        auto end = rest.find('/');
        auto part = rest.substr(0, end);
        // For the entry a/b/link the depth is 2: "../../x" passes and "../../../x" is refused.
        // "x/../y" is refused too, because x may itself be a link, and ".." would then start from
        // its target.
        if (part == "..")
            inside = !descended && ++climbs <= depth;
        else if (!part.empty() && part != ".")
            descended = true;
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 1);
    }
    if (!inside)
        return Failure(path.text() + ": link points outside the pack folder");
    // Only after the target has passed, so a refused link does not remove what already has its
    // name.
    auto place = free_place(path);
    if (!place)
        return Failure(place.error());
    Fd parent { *place };
    if (::symlinkat(std::string(link_target).c_str(), parent.fd, path.parts.back().c_str()) != 0)
        return Failure(system_error(path.text(), errno));
    return {};
}

UnpackTarget::Outcome UnpackTarget::hard_link(EntryPath const& path, EntryPath const& existing)
{
    if (existing.has_parent_reference || existing.parts.empty())
        return Failure(path.text() + ": link points outside the pack folder");
    // The existing path is taken from the pack folder, not from the new link's folder, and its
    // folders are not created: the file must already be there.
    auto source_folder = open_folders(existing, existing.parts.size() - 1, false);
    if (!source_folder)
        return Failure(source_folder.error());
    Fd source { *source_folder };
    struct stat st;
    if (::fstatat(source.fd, existing.parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Failure(system_error(existing.text(), errno));
    // A symbolic link fails here as well, since the status above is that of the link and not of
    // its target.
    if (!S_ISREG(st.st_mode))
        return Failure(path.text() + ": only regular files can be hard-linked");
    auto place = free_place(path);
    if (!place)
        return Failure(place.error());
    Fd parent { *place };
    if (::linkat(source.fd, existing.parts.back().c_str(), parent.fd, path.parts.back().c_str(), 0) != 0)
        return Failure(system_error(path.text(), errno));
    return {};
}

}
