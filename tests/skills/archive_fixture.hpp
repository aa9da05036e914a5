/*
 * Turns a list of described entries into the bytes of a tar archive held in a string. The tar_*
 * helpers fill in FixtureEntry values, and gzip_tar walks them in order, writing one header per
 * entry plus the data of a file that has any. Paths and link targets go to libarchive as given, so
 * a test can describe entries with `..` parts, rooted paths or links that lead nowhere.
 */
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include "support/archive_writer.hpp"

#include <string>
#include <vector>

// Builds gzip-compressed tar archives in memory for the tests, with libarchive's writer.
struct FixtureEntry {
    // The helpers initialise this struct by position, so the order of the members must stay type,
    // path, content, target, mode, mtime.
    enum Type { File, Folder, Symlink, Hardlink, CharDevice, Fifo } type = File;
    std::string path;
    std::string content; // File
    std::string target;  // Symlink, Hardlink
    unsigned mode = 0644;
    long mtime = 1'600'000'000;
};

inline FixtureEntry tar_file(std::string path, std::string content, unsigned mode = 0644, long mtime = 1'600'000'000)
{
    return { FixtureEntry::File, std::move(path), std::move(content), {}, mode, mtime };
}
inline FixtureEntry tar_folder(std::string path)
{
    // 0755 instead of the default 0644, because a folder needs its execute bits to be entered.
    return { FixtureEntry::Folder, std::move(path), {}, {}, 0755 };
}
inline FixtureEntry tar_symlink(std::string path, std::string target)
{
    return { FixtureEntry::Symlink, std::move(path), {}, std::move(target) };
}
inline FixtureEntry tar_hardlink(std::string path, std::string target)
{
    return { FixtureEntry::Hardlink, std::move(path), {}, std::move(target) };
}
inline FixtureEntry tar_special(FixtureEntry::Type type, std::string path)
{
    return { type, std::move(path), {}, {} };
}

inline std::string gzip_tar(std::vector<FixtureEntry> const& entries, bool compress = true)
{
    std::string out;
    archive* a = tavrel::test::archive_writer_into(out, compress, archive_write_set_format_pax_restricted);
    for (auto const& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_mtime(entry, e.mtime, 0);
        switch (e.type) {
        case FixtureEntry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // Tar puts the size in the header, ahead of the data, so it has to be set before
            // archive_write_header and match the bytes written later.
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
            break;
        case FixtureEntry::Folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
        case FixtureEntry::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.target.c_str());
            break;
        case FixtureEntry::Hardlink:
            // A hard link has no file type of its own: it is a regular entry that names another
            // path and carries no data.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.target.c_str());
            break;
        case FixtureEntry::CharDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdev(entry, 0x0103);
            break;
        case FixtureEntry::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
        }
        archive_entry_set_perm(entry, e.mode);
        archive_write_header(a, entry);
        if (e.type == FixtureEntry::File && !e.content.empty())
            archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing writes out the end of the archive, so `out` is complete only after this.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}
