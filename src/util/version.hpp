#pragma once

#include <string_view>

namespace tavrel {

// The program's version. Its one source is the project's VERSION in CMakeLists.txt, which
// the build hands over as TAVREL_VERSION.
constexpr std::string_view program_version()
{
    return TAVREL_VERSION;
}

}
