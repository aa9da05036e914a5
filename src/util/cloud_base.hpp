#pragma once

#include "util/build_info.hpp"

#include <cstdlib>
#include <string>

namespace tavrel {

// The base URL of every cloud call of this run, the program's and the page's alike:
// TAVREL_API_URL when it is set, else the built-in one.
inline std::string cloud_base_url_of_run()
{
    char const* value = std::getenv("TAVREL_API_URL");
    return value ? std::string(value) : std::string(default_cloud_base_url());
}

}
