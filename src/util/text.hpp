#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string to_valid_utf8(std::string_view);
bool is_valid_utf8(std::string_view);

}
