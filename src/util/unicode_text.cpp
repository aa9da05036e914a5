/*
 * Maps the case of UTF-8 text and trims, splits and counts it. Case mapping goes through UTF-16
 * and back, as ICU's functions work on that, unless the text is ASCII. Trimming and splitting step
 * through the text with white_space_at, copy nothing and return views into the caller's text,
 * which must outlive them.
 */
#include "util/unicode_text.hpp"

#include "util/ascii_case.hpp"
#include "util/icu_functions.hpp"

#include <unicode/utf8.h>

namespace tavrel {

namespace {

// Runs an ICU conversion into a buffer of the length it asks for: first of `guess` units,
// again when that was too short. Empty when ICU fails.
template<typename Char, typename Convert>
std::basic_string<Char> converted(size_t guess, Convert convert)
{
    std::basic_string<Char> out(guess, Char());
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = convert(out.data(), static_cast<int32_t>(out.size()), status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // ICU has reported the full length: upper-casing "ß" starts with one unit, is told 2, and
        // the second run writes "SS". The status must be cleared, since ICU functions do nothing
        // when handed a failure.
        out.assign(static_cast<size_t>(length), Char());
        status = U_ZERO_ERROR;
        length = convert(out.data(), length, status);
    }
    // A result that exactly fills the buffer leaves only a warning about the missing NUL, which is
    // no failure.
    if (U_FAILURE(status))
        return {};
    out.resize(static_cast<size_t>(length));
    return out;
}

// The text in UTF-16, an ill-formed sequence as U+FFFD.
std::u16string to_utf16(std::string_view text)
{
    // No UTF-8 sequence yields more UTF-16 units than it has bytes (four bytes give two), so the
    // first run suffices.
    return converted<char16_t>(text.size(), [&](char16_t* out, int32_t capacity, UErrorCode& status) {
        int32_t length = 0;
        icu().u_strFromUTF8WithSub(out, capacity, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
            nullptr, &status);
        return length;
    });
}

std::string to_utf8(std::u16string const& text)
{
    // A UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair takes four for its two
    // units.
    return converted<char>(text.size() * 3, [&](char* out, int32_t capacity, UErrorCode& status) {
        int32_t length = 0;
        icu().u_strToUTF8WithSub(out, capacity, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
            nullptr, &status);
        return length;
    });
}

bool is_ascii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// ICU's u_strToLower or u_strToUpper (`map`), in the root locale. ASCII text, whose full
// mapping is its letters' ASCII mapping (`ascii`), is mapped with no need of ICU.
template<typename CaseMap>
std::string case_mapped(std::string_view text, CaseMap IcuFunctions::*map, std::string (*ascii)(std::string_view))
{
    if (is_ascii(text))
        return ascii(text);
    auto utf16 = to_utf16(text);
    return to_utf8(converted<char16_t>(utf16.size(), [&](char16_t* out, int32_t capacity, UErrorCode& status) {
        return (icu().*map)(out, capacity, utf16.data(), static_cast<int32_t>(utf16.size()), "", &status);
    }));
}

bool white_space_at(std::string_view text, size_t begin, size_t& next)
{
    auto const* s = reinterpret_cast<uint8_t const*>(text.data());
    int32_t i = static_cast<int32_t>(begin);
    UChar32 c;
    U8_NEXT(s, i, static_cast<int32_t>(text.size()), c);
    next = static_cast<size_t>(i);
    // An ill-formed sequence gives a negative c and counts as no white space; next has moved past
    // it all the same, so the callers' loops go on.
    return c >= 0 && is_white_space(static_cast<char32_t>(c));
}

}

std::string unicode_lower(std::string_view text)
{
    return case_mapped(text, &IcuFunctions::u_strToLower, ascii_lower);
}

std::string unicode_upper(std::string_view text)
{
    return case_mapped(text, &IcuFunctions::u_strToUpper, ascii_upper);
}

bool is_white_space(char32_t c)
{
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_white_space(std::string_view text)
{
    size_t start = 0;
    for (size_t next; start < text.size() && white_space_at(text, start, next);)
        start = next;
    size_t end = start;
    // For " a b " start is 1 and end becomes 2, then 4, which gives "a b". Blank text leaves end
    // at start, an empty view.
    for (size_t i = start, next; i < text.size(); i = next)
        if (!white_space_at(text, i, next))
            end = next;
    return text.substr(start, end - start);
}

std::vector<std::string_view> split_white_space(std::string_view text)
{
    std::vector<std::string_view> parts;
    size_t run_start = 0;
    for (size_t i = 0, next = 0; i < text.size(); i = next) {
        if (white_space_at(text, i, next)) {
            // Between two adjacent blanks i equals run_start, so no empty part is added.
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
    // Counts the bytes that start a character: "é" is C3 A9, and A9 is a continuation byte.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

}
