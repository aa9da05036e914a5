#pragma once

#include "errors/expected.hpp"

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct archive;
struct archive_entry;

namespace tavrel {

struct LibarchiveFunctions;

// An archive entry's path taken relative to the pack folder: root and "." components
// dropped; a ".." component is noted, never resolved.
struct EntryPath {
    std::vector<std::string> parts;
    bool has_parent_reference = false;

    static EntryPath parse(std::string_view);
    std::string text() const;
};

std::optional<timespec> file_times(LibarchiveFunctions const&, archive_entry*);

// The pack folder, held open; every write is made relative to it, one component at a
// time, never following a link, so nothing can land outside it.
class UnpackTarget {
public:
    using Outcome = tl::expected<void, std::string>;

    static tl::expected<UnpackTarget, std::string> open(std::filesystem::path const& folder);
    UnpackTarget(UnpackTarget&&) noexcept;
    UnpackTarget& operator=(UnpackTarget&&) = delete;
    ~UnpackTarget();

    Outcome directory(EntryPath const&, unsigned mode);
    // Writes the current entry's data from reader.
    Outcome file(EntryPath const&, unsigned mode, LibarchiveFunctions const&, archive* reader,
        std::optional<timespec> mtime);
    Outcome symbolic_link(EntryPath const&, std::string_view link_target);
    Outcome hard_link(EntryPath const&, EntryPath const& existing);

private:
    explicit UnpackTarget(int fd)
        : m_root(fd)
    {
    }

    // Opens (and with create, makes) the folders of parts[0, count); the caller closes the fd.
    tl::expected<int, std::string> open_folders(EntryPath const&, size_t count, bool create);
    // Removes a non-directory of that name so a new one can take its place.
    Outcome clear_name(int folder, EntryPath const&);
    // The opened folder of the entry, its name free for a new file or link.
    tl::expected<int, std::string> free_place(EntryPath const&);

    int m_root = -1;
};

}
