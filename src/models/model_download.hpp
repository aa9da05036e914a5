#pragma once

#include "core/http.hpp"
#include "errors/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace tavrel {

struct DownloadHandlers {
    // A 2xx reply has arrived, before the file is created; the reply's Content-Length if any.
    std::function<void(std::optional<std::uint64_t> content_length)> on_start;
    // After each chunk has been written to the file: the bytes received so far.
    std::function<void(std::uint64_t written)> on_written;
};

// Streams the body of a GET into `file` (created or emptied once a 2xx reply arrives), each
// piece as libcurl hands it over, and closes it; a body that breaks off leaves what arrived.
// Returns the number of bytes written.
// Errors: NetworkError "Download failed: {e}" (no reply), "Download returned status
// 404 Not Found" (no file is created), "Download stream error: {e}" (the body broke
// off, stalled, or fell short of its Content-Length); Io when the file cannot be created
// or written.
Result<std::uint64_t> download_to_file(HttpRequest const&, std::filesystem::path const& file, DownloadHandlers const&);

}
