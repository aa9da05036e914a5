#pragma once

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace tavrel {

// The functions of ICU's common library that the program calls, taken from the library when
// first needed (util/lazy_library.hpp) rather than linked: most processes of the program map
// no ICU at all. Each member has its function's name (the headers' versioned name).
struct IcuFunctions {
    decltype(&::u_charType) u_charType = nullptr;
    decltype(&::u_hasBinaryProperty) u_hasBinaryProperty = nullptr;
    decltype(&::u_strFromUTF8WithSub) u_strFromUTF8WithSub = nullptr;
    decltype(&::u_strToUTF8WithSub) u_strToUTF8WithSub = nullptr;
    decltype(&::u_strToLower) u_strToLower = nullptr;
    decltype(&::u_strToUpper) u_strToUpper = nullptr;
};

// ICU's functions, loaded on the first call. ICU is as much a dependency of the program as a
// linked library: when it cannot be loaded, the program ends with status 127 and the reason
// in the log and on standard error, as the dynamic loader would have ended it at its start.
IcuFunctions const& icu();

}
