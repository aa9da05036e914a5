#pragma once

#include "errors/expected.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrel {

// Bounds on what one archive may unpack: its number of entries (of every kind, skipped
// ones included) and the sum of their declared sizes. Both are checked at each entry's
// header, before its data is read, so a decompression bomb writes nothing.
struct UnpackLimits {
    std::uint64_t max_entries = 0;
    std::uint64_t max_bytes = 0;
};

// Unpacks a gzip-compressed tar archive held in memory into folder (which must exist and
// be a real directory). Everything is written relative to that folder without following
// links: leading "/" and "." components are dropped, entries with a ".." component are
// skipped, and an entry that would reach outside the folder stops the unpacking. Links
// must stay inside the folder; device files, FIFOs and sockets are refused. Existing files
// are replaced, never written through; owners and setuid/setgid/sticky bits are not
// restored; modification times are. The error is the cause's description.
tl::expected<void, std::string> unpack_gzip_tar(std::string_view archive, std::filesystem::path const& folder,
    UnpackLimits const&);

}
