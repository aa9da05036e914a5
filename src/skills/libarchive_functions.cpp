/*
 * Fills the table of libarchive function pointers on first use and hands out one shared copy for
 * the life of the process. libarchive() keeps whatever load_libarchive() gave in a static, so the
 * binding runs once and its outcome, table or error, stays. Callers get a pointer into that
 * static, which they must not free.
 */
#include "skills/libarchive_functions.hpp"

#include "util/build_info.hpp"
#include "util/lazy_library.hpp"

namespace tavrel {

namespace {

tl::expected<LibarchiveFunctions, std::string> load_libarchive()
{
    // Static because the pointers bound below are still called long after this function has
    // returned.
    static LazyLibrary library { std::string(libarchive_soname()) };
    LibarchiveFunctions f;
    std::string error;
#define TAVREL_BIND_ARCHIVE(function) library.bind(f.function, TAVREL_SYMBOL_NAME(function), error)
    TAVREL_BIND_ARCHIVE(archive_read_new);
    TAVREL_BIND_ARCHIVE(archive_read_free);
    TAVREL_BIND_ARCHIVE(archive_read_support_filter_gzip);
    TAVREL_BIND_ARCHIVE(archive_read_support_format_tar);
    TAVREL_BIND_ARCHIVE(archive_read_open_memory);
    TAVREL_BIND_ARCHIVE(archive_read_next_header);
    TAVREL_BIND_ARCHIVE(archive_read_data_block);
    TAVREL_BIND_ARCHIVE(archive_filter_count);
    TAVREL_BIND_ARCHIVE(archive_filter_code);
    TAVREL_BIND_ARCHIVE(archive_error_string);
    TAVREL_BIND_ARCHIVE(archive_entry_pathname);
    TAVREL_BIND_ARCHIVE(archive_entry_hardlink);
    TAVREL_BIND_ARCHIVE(archive_entry_symlink);
    TAVREL_BIND_ARCHIVE(archive_entry_filetype);
    TAVREL_BIND_ARCHIVE(archive_entry_perm);
    TAVREL_BIND_ARCHIVE(archive_entry_size_is_set);
    TAVREL_BIND_ARCHIVE(archive_entry_size);
    TAVREL_BIND_ARCHIVE(archive_entry_mtime_is_set);
    TAVREL_BIND_ARCHIVE(archive_entry_mtime);
    TAVREL_BIND_ARCHIVE(archive_entry_mtime_nsec);
#undef TAVREL_BIND_ARCHIVE
    // The binds share one error text, looked at once here: a single failed bind refuses the whole
    // table, so callers need not test members for null.
    if (!error.empty())
        return tl::unexpected(error);
    return f;
}

}

std::string LibarchiveFunctions::error_text(archive* reader, std::string_view fallback) const
{
    auto const* text = archive_error_string(reader);
    // libarchive returns null when no error text is set, and a std::string must not be built from
    // null.
    return text ? std::string(text) : std::string(fallback);
}

tl::expected<LibarchiveFunctions const*, std::string> libarchive()
{
    static auto const loaded = load_libarchive();
    if (!loaded)
        return tl::unexpected(loaded.error());
    return &*loaded;
}

}
