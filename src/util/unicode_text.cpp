#include "util/unicode_text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tavrel {

std::string unicode_lower(std::string_view text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

namespace {

bool white_space_at(std::string_view text, size_t begin, size_t& next)
{
    auto const* s = reinterpret_cast<uint8_t const*>(text.data());
    int32_t i = static_cast<int32_t>(begin);
    UChar32 c;
    U8_NEXT(s, i, static_cast<int32_t>(text.size()), c);
    next = static_cast<size_t>(i);
    return c >= 0 && u_isUWhiteSpace(c);
}

}

std::string_view trim_white_space(std::string_view text)
{
    size_t start = 0;
    for (size_t next; start < text.size() && white_space_at(text, start, next);)
        start = next;
    auto const* s = reinterpret_cast<uint8_t const*>(text.data());
    int32_t end = static_cast<int32_t>(text.size());
    while (end > static_cast<int32_t>(start)) {
        int32_t i = end;
        UChar32 c;
        U8_PREV(s, static_cast<int32_t>(start), i, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = i;
    }
    return text.substr(start, static_cast<size_t>(end) - start);
}

std::vector<std::string_view> split_white_space(std::string_view text)
{
    std::vector<std::string_view> parts;
    size_t run_start = 0;
    for (size_t i = 0, next = 0; i < text.size(); i = next) {
        if (white_space_at(text, i, next)) {
            if (i > run_start)
                parts.push_back(text.substr(run_start, i - run_start));
            run_start = next;
        }
    }
    if (run_start < text.size())
        parts.push_back(text.substr(run_start));
    return parts;
}

size_t character_count(std::string_view text)
{
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

}
