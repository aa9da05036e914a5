/*
 * Hashes a password into a self-contained text with libsodium and later checks a typed password
 * against it, with no separate salt or settings to keep.
 */
#include "account/offline_credential.hpp"

#include "util/sodium_functions.hpp"

namespace tavrel {

Result<std::string> make_password_verifier(std::string const& password)
{
    char verifier[crypto_pwhash_STRBYTES];
    if (sodium().crypto_pwhash_str_alg(verifier, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return fail(AppError::generic("Could not protect the offline sign-in credential"));
    return std::string(verifier);
}

bool password_matches(std::string const& verifier, std::string const& password)
{
    // A verifier and its closing zero fit into crypto_pwhash_STRBYTES, so a text this long cannot
    // be one.
    if (verifier.size() >= crypto_pwhash_STRBYTES)
        return false;
    return sodium().crypto_pwhash_str_verify(verifier.c_str(), password.data(), password.size()) == 0;
}

}
