#pragma once

#include "errors/result.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

// Session tokens at rest: sealed with a random key kept in its own file (mode 0600) beside
// the database, stored as "v1:" followed by standard Base64 of nonce and ciphertext.
using SessionKey = std::array<unsigned char, 32>;

// The key file that belongs to a database file.
std::filesystem::path session_key_file(std::filesystem::path const& database_file);

// Reads the key; with `create`, makes it first when it is missing, and replaces a damaged
// one (not a 32-byte regular file). Never follows a symlink. Without the file and without
// `create`: none; a damaged file without `create`: Database.
Result<std::optional<SessionKey>> load_session_key(std::filesystem::path const& key_file, bool create);

std::string protect_token(SessionKey const& key, std::string_view token);

// A stored value without the "v1:" tag is a plain token and comes back unchanged; a tagged
// value that does not decrypt under the key (or with no key) is a Database failure.
Result<std::string> restore_token(std::optional<SessionKey> const& key, std::string_view stored);

bool is_protected_token(std::string_view stored);

}
