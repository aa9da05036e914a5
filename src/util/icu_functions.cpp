/*
 * Fills a table of ICU function pointers once, on the first call of icu(), and hands out the same
 * table from then on.
 */
#include "util/icu_functions.hpp"

#include "util/build_info.hpp"
#include "util/lazy_library.hpp"

namespace tavrel {

namespace {

IcuFunctions load_icu()
{
    static LazyLibrary library { std::string(icu_common_soname()) };
    IcuFunctions f;
    std::string error;
#define TAVREL_BIND_ICU(function) library.bind(f.function, TAVREL_SYMBOL_NAME(function), error)
    TAVREL_BIND_ICU(u_charType);
    TAVREL_BIND_ICU(u_hasBinaryProperty);
    TAVREL_BIND_ICU(u_strFromUTF8WithSub);
    TAVREL_BIND_ICU(u_strToUTF8WithSub);
    TAVREL_BIND_ICU(u_strToLower);
    TAVREL_BIND_ICU(u_strToUpper);
#undef TAVREL_BIND_ICU
    // After a failure bind() leaves the remaining slots alone, so one check here covers them all
    // and reports the first failure.
    if (!error.empty())
        LazyLibrary::end_without(error);
    return f;
}

}

IcuFunctions const& icu()
{
    static IcuFunctions const functions = load_icu();
    return functions;
}

}
