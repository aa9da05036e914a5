/*
 * Unpacks a gzip-compressed tar from memory, calling libarchive through a table of functions.
 * unpack_gzip_tar opens the reader and then the target folder; for each header it lets
 * within_limits count the entry before unpack_entry passes it to the UnpackTarget. The first
 * failure ends the loop and its text is returned, without undoing earlier entries here.
 */
#include "skills/archive_unpack.hpp"

#include "skills/libarchive_functions.hpp"
#include "skills/unpack_target.hpp"

#include <memory>

namespace tavrel {

namespace {

using Failure = tl::unexpected<std::string>;

// The deleter keeps a pointer to the function table, so the table must outlive the reader.
struct ArchiveCloser {
    LibarchiveFunctions const* ar;
    void operator()(archive* a) const { ar->archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

tl::expected<ArchivePtr, std::string> open_gzip_tar(LibarchiveFunctions const& ar, std::string_view bytes)
{
    // Turns away input without the two gzip magic bytes, empty input included, before a reader is
    // created.
    if (!bytes.starts_with("\x1f\x8b"))
        return Failure("not a gzip stream");
    ArchivePtr reader(ar.archive_read_new(), ArchiveCloser { &ar });
    if (!reader)
        return Failure("cannot create an archive reader");
    ar.archive_read_support_filter_gzip(reader.get());
    ar.archive_read_support_format_tar(reader.get());
    // libarchive reads the buffer in place, so the caller's bytes must stay valid as long as the
    // reader.
    if (ar.archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return Failure(ar.error_text(reader.get(), "cannot open the archive"));
    // libarchive counts the raw input as a filter of its own, so plain gzip gives 2. A count of 1
    // means the data was not recognised as gzip although its first two bytes matched.
    if (ar.archive_filter_count(reader.get()) < 2 || ar.archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
        return Failure("not a gzip stream");
    return reader;
}

tl::expected<void, std::string> unpack_entry(LibarchiveFunctions const& ar, archive* reader, archive_entry* entry,
    UnpackTarget& target)
{
    auto const* name = ar.archive_entry_pathname(entry);
    auto path = EntryPath::parse(name ? name : "");
    // Skipping is a success: the loop goes on, and reading the next header passes over this
    // entry's data.
    if (path.has_parent_reference || path.parts.empty())
        return {};
    // Tested before the type, because a hard link can also report the type of a regular file and
    // would then be written as one.
    if (auto const* link = ar.archive_entry_hardlink(entry))
        return target.hard_link(path, EntryPath::parse(link));
    switch (ar.archive_entry_filetype(entry)) {
    case AE_IFDIR: return target.directory(path, ar.archive_entry_perm(entry));
    case AE_IFREG: return target.file(path, ar.archive_entry_perm(entry), ar, reader, file_times(ar, entry));
    case AE_IFLNK: {
        auto const* to = ar.archive_entry_symlink(entry);
        return target.symbolic_link(path, to ? to : "");
    }
    default: return Failure(path.text() + ": device files, FIFOs and sockets are not unpacked");
    }
}

// Counts the entry and its declared size against the limits.
tl::expected<void, std::string> within_limits(LibarchiveFunctions const& ar, archive_entry* entry,
    UnpackLimits const& limits, std::uint64_t& entries, std::uint64_t& bytes)
{
    // Counts first, then compares: a limit of 3 accepts the third entry and fails at the fourth.
    if (++entries > limits.max_entries)
        return Failure("the archive has more than " + std::to_string(limits.max_entries) + " entries");
    auto size = ar.archive_entry_size_is_set(entry) ? ar.archive_entry_size(entry) : 0;
    // Subtracting avoids an overflow in bytes + size, and cannot wrap because bytes never exceeds
    // the limit. With a limit of 100 and 70 counted, a size of 30 passes and 31 fails.
    if (size < 0 || static_cast<std::uint64_t>(size) > limits.max_bytes - bytes)
        return Failure("the archive unpacks to more than " + std::to_string(limits.max_bytes) + " bytes");
    bytes += static_cast<std::uint64_t>(size);
    return {};
}

}

tl::expected<void, std::string> unpack_gzip_tar(std::string_view archive_bytes, std::filesystem::path const& folder,
    UnpackLimits const& limits)
{
    auto ar = libarchive();
    if (!ar)
        return Failure(ar.error());
    auto reader = open_gzip_tar(**ar, archive_bytes);
    if (!reader)
        return Failure(reader.error());
    auto target = UnpackTarget::open(folder);
    if (!target)
        return Failure(target.error());
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = (*ar)->archive_read_next_header(reader->get(), &entry);
        if (status == ARCHIVE_EOF)
            return {};
        // ARCHIVE_WARN still delivers a usable entry, so only the codes below it, failed and
        // fatal, stop the unpacking.
        if (status < ARCHIVE_WARN)
            return Failure((*ar)->error_text(reader->get(), "broken archive"));
        if (auto counted = within_limits(**ar, entry, limits, entries, bytes); !counted)
            return counted;
        if (auto done = unpack_entry(**ar, reader->get(), entry, *target); !done)
            return done;
    }
}

}
