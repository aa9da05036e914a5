/*
 * Binds libsodium's functions into one table on the first call of sodium(), which later calls
 * share. A failed bind or a failed sodium_init ends the program, so callers get a complete table.
 */
#include "util/sodium_functions.hpp"

#include "util/build_info.hpp"
#include "util/lazy_library.hpp"

namespace tavrel {

namespace {

SodiumFunctions load_sodium()
{
    static LazyLibrary library { std::string(libsodium_soname()) };
    SodiumFunctions f;
    std::string error;
#define TAVREL_BIND_SODIUM(function) library.bind(f.function, TAVREL_SYMBOL_NAME(function), error)
    TAVREL_BIND_SODIUM(randombytes_buf);
    TAVREL_BIND_SODIUM(sodium_memzero);
    TAVREL_BIND_SODIUM(sodium_bin2base64);
    TAVREL_BIND_SODIUM(sodium_base642bin);
    TAVREL_BIND_SODIUM(crypto_secretbox_easy);
    TAVREL_BIND_SODIUM(crypto_secretbox_open_easy);
    TAVREL_BIND_SODIUM(crypto_pwhash_str_alg);
    TAVREL_BIND_SODIUM(crypto_pwhash_str_verify);
#undef TAVREL_BIND_SODIUM
    decltype(&::sodium_init) init = nullptr;
    library.bind(init, "sodium_init", error);
    // One check serves all the binds above, and it must come before init is called through its
    // pointer.
    if (!error.empty())
        LazyLibrary::end_without(error);
    if (init() < 0)
        LazyLibrary::end_without(std::string(libsodium_soname()) + ": sodium_init failed");
    return f;
}

}

SodiumFunctions const& sodium()
{
    static SodiumFunctions const functions = load_sodium();
    return functions;
}

}
