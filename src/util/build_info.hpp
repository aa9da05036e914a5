#pragma once

#include <string_view>

namespace tavrel {

// The build's own settings. Their one source is CMakeLists.txt; they are written into the
// generated build_info.cpp (cmake/build_info.cpp.in, configured into the build tree), so a
// change to one recompiles that file alone.

// The program's version: the project's VERSION.
std::string_view program_version();

// The cloud service's built-in base URL, used when TAVREL_API_URL is not set: the setting
// DEFAULT_CLOUD_BASE_URL.
std::string_view default_cloud_base_url();

// Where the built-in models are downloaded from when the registry names no address: the
// setting BUILTIN_MODEL_DOWNLOAD_BASE.
std::string_view builtin_model_download_base();

// The SONAMEs of the libraries the program opens when it first needs them: libarchive, ICU's
// common library (libicuuc) and libsodium.
std::string_view libarchive_soname();
std::string_view icu_common_soname();
std::string_view libsodium_soname();

}
