#include "util/uuid.hpp"

#include <cerrno>
#include <cstdint>
#include <sys/random.h>
#include <system_error>

namespace tavrel {

std::string new_uuid_v4()
{
    std::uint8_t bytes[16];
    // The kernel's generator; a read this small is never cut short once it has started.
    while (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "getrandom");
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // variant 10xx
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

}
