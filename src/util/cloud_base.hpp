#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace tavrel {

// The cloud service's built-in base URL, used when TAVREL_API_URL is not set. Its one source
// is the CMake setting DEFAULT_CLOUD_BASE_URL, which the build hands over as
// TAVREL_DEFAULT_CLOUD_BASE_URL.
constexpr std::string_view default_cloud_base_url()
{
    return TAVREL_DEFAULT_CLOUD_BASE_URL;
}

// The base URL of every cloud call of this run, the program's and the page's alike:
// TAVREL_API_URL when it is set, else the built-in one.
inline std::string cloud_base_url_of_run()
{
    char const* value = std::getenv("TAVREL_API_URL");
    return value ? std::string(value) : std::string(default_cloud_base_url());
}

}
