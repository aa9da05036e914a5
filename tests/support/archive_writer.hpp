#pragma once

#include <archive.h>

#include <string>

namespace tavrel::test {

// A libarchive writer whose output is appended to `out`; the caller sets the format (and
// filters) before writing entries, then closes and frees it.
inline archive* archive_writer_into(std::string& out, bool gzip, int (*set_format)(archive*))
{
    archive* a = archive_write_new();
    if (gzip) {
        archive_write_add_filter_gzip(a);
        // No time in the gzip header: the same bytes always make the same archive.
        archive_write_set_filter_option(a, "gzip", "timestamp", nullptr);
    }
    set_format(a);
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* user, void const* buf, size_t n) -> la_ssize_t {
            static_cast<std::string*>(user)->append(static_cast<char const*>(buf), n);
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    return a;
}

}
