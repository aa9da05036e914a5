#pragma once

#include "errors/result.hpp"

#include <string>

namespace tavrel {

// A slow salted verifier of a password (Argon2id with a fresh random salt, the function's
// parameters and salt encoded in the text); never reversible to the password.
Result<std::string> make_password_verifier(std::string const& password);
bool password_matches(std::string const& verifier, std::string const& password);

}
