#include "db/token_protection.hpp"

#include "util/log.hpp"
#include "util/sodium_functions.hpp"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrel {

namespace {

constexpr std::string_view TAG = "v1:";

// Key files are created and read one at a time within the process.
std::mutex g_key_file_mutex;

AppError key_failure(std::string what)
{
    return AppError::database("Session key: " + std::move(what));
}

Result<std::optional<SessionKey>> read_key(std::filesystem::path const& key_file)
{
    int fd = ::open(key_file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::optional<SessionKey>();
        return fail(key_failure(AppError::from_errno(errno).text()));
    }
    SessionKey key {};
    struct stat st { };
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(key.size())
        && ::read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    ::close(fd);
    if (!ok)
        return fail(key_failure("the key file is not a 32-byte regular file"));
    return std::optional<SessionKey>(key);
}

void set_aside(std::filesystem::path const& key_file)
{
    auto aside = key_file.native() + ".invalid";
    std::error_code ec;
    std::filesystem::remove_all(aside, ec);
    std::filesystem::rename(key_file, aside, ec);
    log_warn("session.key was not a file; it was moved to session.key.invalid");
}

// Writes a fresh key to a private temporary file and links it into place, so a reader never
// sees a partial key and a file or symlink already there is never overwritten; with
// `replace`, renames it over a damaged key file instead.
Result<void> create_key(std::filesystem::path const& key_file, bool replace)
{
    SessionKey key;
    sodium().randombytes_buf(key.data(), key.size());
    std::string temp = key_file.native() + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return fail(key_failure(AppError::from_errno(errno).text()));
    bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size())
        && ::fsync(fd) == 0;
    ::close(fd);
    sodium().sodium_memzero(key.data(), key.size());
    int linked = !written ? -1
        : replace         ? ::rename(temp.c_str(), key_file.c_str())
                          : ::link(temp.c_str(), key_file.c_str());
    int err = errno;
    if (linked != 0 && replace && (err == EISDIR || err == ENOTEMPTY || err == EEXIST)) {
        // A folder in the key's place is as lost a key as any: it is set aside, not emptied.
        set_aside(key_file);
        linked = ::rename(temp.c_str(), key_file.c_str());
        err = errno;
    }
    ::unlink(temp.c_str());
    if (!written)
        return fail(key_failure("cannot write the key file"));
    if (linked != 0 && err != EEXIST)
        return fail(key_failure(AppError::from_errno(err).text()));
    return {};
}

}

std::filesystem::path session_key_file(std::filesystem::path const& database_file)
{
    return database_file.parent_path() / "session.key";
}

Result<std::optional<SessionKey>> load_session_key(std::filesystem::path const& key_file, bool create)
{
    std::lock_guard lock(g_key_file_mutex);
    auto key = read_key(key_file);
    if (!create || (key && *key))
        return key;
    // Nothing sealed under a damaged key can be read any more, so a write replaces it.
    bool damaged = !key;
    if (damaged)
        log_warn("session.key was unreadable (" + key.error().message() + "); a new key was made");
    TRY(create_key(key_file, damaged));
    auto created = TRY(read_key(key_file));
    if (!created)
        return fail(key_failure("the key file vanished"));
    return created;
}

bool is_protected_token(std::string_view stored)
{
    return stored.substr(0, TAG.size()) == TAG;
}

std::string protect_token(SessionKey const& key, std::string_view token)
{
    auto const& lib = sodium();
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + token.size());
    unsigned char* nonce = sealed.data();
    lib.randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    lib.crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<unsigned char const*>(token.data()),
        token.size(), nonce, key.data());
    std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    lib.sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminating NUL
    return std::string(TAG) + text;
}

Result<std::string> restore_token(std::optional<SessionKey> const& key, std::string_view stored)
{
    if (!is_protected_token(stored))
        return std::string(stored);
    AppError unreadable = AppError::database("A stored session token cannot be restored");
    if (!key)
        return fail(unreadable);
    std::string_view encoded = stored.substr(TAG.size());
    // Too short to hold a nonce and a tag (and an empty buffer has no address to decode into).
    constexpr size_t least = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (encoded.size() < sodium_base64_ENCODED_LEN(least, sodium_base64_VARIANT_ORIGINAL) - 1)
        return fail(unreadable);
    std::vector<unsigned char> sealed(encoded.size());
    size_t length = 0;
    auto const& lib = sodium();
    if (lib.sodium_base642bin(sealed.data(), sealed.size(), encoded.data(), encoded.size(), nullptr, &length, nullptr,
            sodium_base64_VARIANT_ORIGINAL)
            != 0
        || length < least)
        return fail(unreadable);
    unsigned char const* nonce = sealed.data();
    size_t cipher_length = length - crypto_secretbox_NONCEBYTES;
    std::string token(cipher_length - crypto_secretbox_MACBYTES, '\0');
    if (lib.crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(token.data()),
            nonce + crypto_secretbox_NONCEBYTES, cipher_length, nonce, key->data())
        != 0)
        return fail(unreadable);
    return token;
}

}
