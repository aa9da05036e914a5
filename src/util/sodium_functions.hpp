#pragma once

#include <sodium.h>

namespace tavrel {

// The functions of libsodium that the program calls, taken from the library when first needed
// (util/lazy_library.hpp) rather than linked: only sealing or opening the session's token and
// the offline sign-in's password verifier need it, so a start without a session, a model
// install and the Manager API map no libsodium. Each member has its function's name.
struct SodiumFunctions {
    decltype(&::randombytes_buf) randombytes_buf = nullptr;
    decltype(&::sodium_memzero) sodium_memzero = nullptr;
    decltype(&::sodium_bin2base64) sodium_bin2base64 = nullptr;
    decltype(&::sodium_base642bin) sodium_base642bin = nullptr;
    decltype(&::crypto_secretbox_easy) crypto_secretbox_easy = nullptr;
    decltype(&::crypto_secretbox_open_easy) crypto_secretbox_open_easy = nullptr;
    decltype(&::crypto_pwhash_str_alg) crypto_pwhash_str_alg = nullptr;
    decltype(&::crypto_pwhash_str_verify) crypto_pwhash_str_verify = nullptr;
};

// libsodium's functions, loaded and initialised (sodium_init) on the first call. libsodium is as
// much a dependency of the program as a linked library: when it cannot be loaded or
// initialised, the program ends with status 127 and the reason in the log and on standard
// error, as the dynamic loader would have ended it at its start.
SodiumFunctions const& sodium();

}
