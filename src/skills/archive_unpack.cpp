#include "skills/archive_unpack.hpp"

#include "skills/unpack_target.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace tavrel {

namespace {

using Failure = tl::unexpected<std::string>;

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

tl::expected<ArchivePtr, std::string> open_gzip_tar(std::string_view bytes)
{
    if (!bytes.starts_with("\x1f\x8b"))
        return Failure("not a gzip stream");
    ArchivePtr reader(archive_read_new());
    if (!reader)
        return Failure("cannot create an archive reader");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return Failure(
            archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "cannot open the archive");
    if (archive_filter_count(reader.get()) < 2 || archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
        return Failure("not a gzip stream");
    return reader;
}

std::string reader_error(archive* reader, std::string_view fallback)
{
    auto const* text = archive_error_string(reader);
    return text ? std::string(text) : std::string(fallback);
}

tl::expected<void, std::string> unpack_entry(archive* reader, archive_entry* entry, UnpackTarget& target)
{
    auto path = EntryPath::parse(archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "");
    if (path.has_parent_reference || path.parts.empty())
        return {};
    if (auto const* link = archive_entry_hardlink(entry))
        return target.hard_link(path, EntryPath::parse(link));
    switch (archive_entry_filetype(entry)) {
    case AE_IFDIR: return target.directory(path, archive_entry_perm(entry));
    case AE_IFREG: return target.file(path, archive_entry_perm(entry), reader, file_times(entry));
    case AE_IFLNK: return target.symbolic_link(path, archive_entry_symlink(entry) ? archive_entry_symlink(entry) : "");
    default: return Failure(path.text() + ": device files, FIFOs and sockets are not unpacked");
    }
}

// Counts the entry and its declared size against the limits.
tl::expected<void, std::string> within_limits(archive_entry* entry, UnpackLimits const& limits, std::uint64_t& entries,
    std::uint64_t& bytes)
{
    if (++entries > limits.max_entries)
        return Failure("the archive has more than " + std::to_string(limits.max_entries) + " entries");
    auto size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    if (size < 0 || static_cast<std::uint64_t>(size) > limits.max_bytes - bytes)
        return Failure("the archive unpacks to more than " + std::to_string(limits.max_bytes) + " bytes");
    bytes += static_cast<std::uint64_t>(size);
    return {};
}

}

tl::expected<void, std::string> unpack_gzip_tar(std::string_view archive_bytes, std::filesystem::path const& folder,
    UnpackLimits const& limits)
{
    auto reader = open_gzip_tar(archive_bytes);
    if (!reader)
        return Failure(reader.error());
    auto target = UnpackTarget::open(folder);
    if (!target)
        return Failure(target.error());
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader->get(), &entry);
        if (status == ARCHIVE_EOF)
            return {};
        if (status < ARCHIVE_WARN)
            return Failure(reader_error(reader->get(), "broken archive"));
        if (auto counted = within_limits(entry, limits, entries, bytes); !counted)
            return counted;
        if (auto done = unpack_entry(reader->get(), entry, *target); !done)
            return done;
    }
}

}
