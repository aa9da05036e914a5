#pragma once

#include <string_view>

namespace tavrel {

// The cloud service's built-in base URL, used when TAVREL_API_URL is not set. Its one source
// is the CMake setting DEFAULT_CLOUD_BASE_URL, which the build hands over as
// TAVREL_DEFAULT_CLOUD_BASE_URL.
constexpr std::string_view default_cloud_base_url()
{
    return TAVREL_DEFAULT_CLOUD_BASE_URL;
}

}
