#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// Text helpers over UTF-8 that follow the Unicode character properties (ICU), not ASCII.

// Full Unicode lower-case mapping (characters may change length), root locale.
std::string unicode_lower(std::string_view);

// Full Unicode upper-case mapping (ß becomes SS), root locale.
std::string unicode_upper(std::string_view);

// Whether the character has the Unicode property White_Space (PropList.txt: a fixed set of
// 25 characters, the same since Unicode 6.3), without asking ICU.
bool is_white_space(char32_t);

// Removes White_Space characters from both ends.
std::string_view trim_white_space(std::string_view);

// The non-empty runs between White_Space characters, in order.
std::vector<std::string_view> split_white_space(std::string_view);

// Number of characters (code points) of valid UTF-8 text.
size_t character_count(std::string_view);

}
