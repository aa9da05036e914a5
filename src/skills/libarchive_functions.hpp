#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <tl/expected.hpp>

#include <string>
#include <string_view>

namespace tavrel {

// The functions of libarchive that unpacking a skill pack calls, taken from the library when
// the first pack is unpacked (util/lazy_library.hpp) rather than linked: libarchive and the
// compressors and XML parser it links are mapped by no other process of the program. Each
// member has its function's name.
struct LibarchiveFunctions {
    decltype(&::archive_read_new) archive_read_new = nullptr;
    decltype(&::archive_read_free) archive_read_free = nullptr;
    decltype(&::archive_read_support_filter_gzip) archive_read_support_filter_gzip = nullptr;
    decltype(&::archive_read_support_format_tar) archive_read_support_format_tar = nullptr;
    decltype(&::archive_read_open_memory) archive_read_open_memory = nullptr;
    decltype(&::archive_read_next_header) archive_read_next_header = nullptr;
    decltype(&::archive_read_data_block) archive_read_data_block = nullptr;
    decltype(&::archive_filter_count) archive_filter_count = nullptr;
    decltype(&::archive_filter_code) archive_filter_code = nullptr;
    decltype(&::archive_error_string) archive_error_string = nullptr;
    decltype(&::archive_entry_pathname) archive_entry_pathname = nullptr;
    decltype(&::archive_entry_hardlink) archive_entry_hardlink = nullptr;
    decltype(&::archive_entry_symlink) archive_entry_symlink = nullptr;
    decltype(&::archive_entry_filetype) archive_entry_filetype = nullptr;
    decltype(&::archive_entry_perm) archive_entry_perm = nullptr;
    decltype(&::archive_entry_size_is_set) archive_entry_size_is_set = nullptr;
    decltype(&::archive_entry_size) archive_entry_size = nullptr;
    decltype(&::archive_entry_mtime_is_set) archive_entry_mtime_is_set = nullptr;
    decltype(&::archive_entry_mtime) archive_entry_mtime = nullptr;
    decltype(&::archive_entry_mtime_nsec) archive_entry_mtime_nsec = nullptr;

    // The reader's own account of its last failure, or `fallback` when it gives none.
    std::string error_text(archive* reader, std::string_view fallback) const;
};

// libarchive's functions, loaded on the first call; the loader's reason, naming the library,
// when it cannot be loaded (every later call gives the same).
tl::expected<LibarchiveFunctions const*, std::string> libarchive();

}
