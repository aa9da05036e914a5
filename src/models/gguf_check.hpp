#pragma once

#include "errors/expected.hpp"

#include <filesystem>
#include <string>

namespace tavrel {

// Whether the file is a GGUF model that llama-server can open as far as its layout goes:
// the magic bytes "GGUF", version 2 or 3, a header whose counts fit the file and whose
// key/value entries and tensor descriptions all read, and tensor data that ends inside
// the file. The header is read in small pieces, never the file whole. The error names
// the first fault found.
tl::expected<void, std::string> check_gguf_file(std::filesystem::path const&);

}
