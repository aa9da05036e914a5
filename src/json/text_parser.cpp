/*
 * Walks a JSON text with one offset that only moves forward, and yields scalars, decoded strings
 * and the steps between container entries. The caller drives arrays and objects itself, calling
 * enter_nesting before and leave_nesting after each, and next_entry for every entry; parse_scalar
 * picks the routine for a leaf by its first byte. A failure is returned at once, with a position
 * worked out from the offset. The text is only viewed, so its bytes must outlive the parser.
 */
#include "json/text_parser.hpp"

#include "errors/result.hpp"
#include "util/hex_digit.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

namespace tavrel::json_text {

namespace {

bool is_digit(std::optional<char> c)
{
    return c && *c >= '0' && *c <= '9';
}

// cp must not be a surrogate, which has no UTF-8 form; parse_escape sees to that. 0xE9 becomes C3
// A9.
void append_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// strtod in the C locale, whatever the process locale is.
double c_locale_strtod(std::string const& text)
{
    // Under a locale with a decimal comma, strtod would stop at the point and read 1.5 as 1. The
    // static is made once and kept for the life of the process.
    static locale_t const c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text.c_str(), nullptr, c_locale);
}

}

TextParser::TextParser(std::string_view text)
    : m_text(text)
{
}

std::optional<char> TextParser::peek() const
{
    if (m_offset >= m_text.size())
        return std::nullopt;
    return m_text[m_offset];
}

std::optional<char> TextParser::skip_whitespace()
{
    while (m_offset < m_text.size()) {
        char c = m_text[m_offset];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
            return c;
        ++m_offset;
    }
    return std::nullopt;
}

Position TextParser::position_of(size_t offset) const
{
    std::string_view before = m_text.substr(0, offset);
    size_t line_start = before.rfind('\n');
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    auto lines = static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    return { 1 + lines, offset - line_start };
}

Error TextParser::error_here(ErrorCategory category, std::string message) const
{
    return Error(category, std::move(message), position_of(m_offset));
}

Error TextParser::error_at_peek(ErrorCategory category, std::string message) const
{
    return Error(category, std::move(message), position_of(std::min(m_text.size(), m_offset + 1)));
}

ReadResult<void> TextParser::enter_nesting()
{
    // The counter starts at 128, so the 127th level leaves 1 and the 128th reaches 0 and fails.
    // Without a matching leave_nesting, siblings would add up like nested levels.
    if (--m_remaining_depth == 0)
        return tl::unexpected(syntax_at_peek("recursion limit exceeded"));
    return {};
}

// first must start true for each container and is cleared here. For "[1,2]" the calls return 1,
// then 2 with the comma eaten, then nothing at the bracket.
ReadResult<std::optional<char>> TextParser::next_entry(char close, bool& first)
{
    bool list = close == ']';
    auto c = skip_whitespace();
    if (c == close)
        return std::nullopt;
    if (c == ',' && !first) {
        eat();
        c = skip_whitespace();
    } else if (c && first) {
        // A leading comma also lands here and is returned as the entry's first byte, which
        // parse_scalar would reject as "expected value".
        first = false;
    } else if (c) {
        return tl::unexpected(syntax_at_peek(list ? "expected `,` or `]`" : "expected `,` or `}`"));
    } else {
        return tl::unexpected(eof_at_peek(list ? "EOF while parsing a list" : "EOF while parsing an object"));
    }
    if (c == close)
        return tl::unexpected(syntax_at_peek("trailing comma"));
    if (!c)
        return tl::unexpected(eof_at_peek("EOF while parsing a value"));
    return c;
}

ReadResult<void> TextParser::end_of_document()
{
    if (skip_whitespace())
        return tl::unexpected(syntax_at_peek("trailing characters"));
    return {};
}

ReadResult<void> TextParser::parse_ident_rest(std::string_view rest)
{
    for (char expected : rest) {
        if (m_offset >= m_text.size())
            return tl::unexpected(error_here(ErrorCategory::Eof, "EOF while parsing a value"));
        // The wrong byte is consumed first, so the reported column includes it.
        if (m_text[m_offset++] != expected)
            return tl::unexpected(error_here(ErrorCategory::Syntax, "expected ident"));
    }
    return {};
}

ReadResult<nlohmann::json> TextParser::parse_literal(std::string_view rest, nlohmann::json value)
{
    eat();
    TRY(parse_ident_rest(rest));
    return value;
}

ReadResult<nlohmann::json> TextParser::parse_scalar()
{
    auto c = peek();
    if (!c)
        return tl::unexpected(eof_at_peek("EOF while parsing a value"));
    switch (*c) {
    case 'n': return parse_literal("ull", nullptr);
    case 't': return parse_literal("rue", true);
    case 'f': return parse_literal("alse", false);
    // The sign is eaten first, so parse_number sees a bare magnitude and applies the sign at the
    // end.
    case '-': eat(); return parse_number(false);
    case '"': {
        eat();
        auto s = parse_string_rest();
        if (!s)
            return tl::unexpected(s.error());
        return nlohmann::json(std::move(*s));
    }
    default:
        if (is_digit(c))
            return parse_number(true);
        return tl::unexpected(syntax_at_peek("expected value"));
    }
}

// Yields an unsigned integer, a signed one after a minus, or a double when there is a fraction, an
// exponent or too large a magnitude. The grammar is checked by hand before any conversion, since
// strtod accepts more than JSON does.
ReadResult<nlohmann::json> TextParser::parse_number(bool positive)
{
    size_t digits_start = m_offset;
    if (m_offset >= m_text.size())
        return tl::unexpected(error_here(ErrorCategory::Eof, "EOF while parsing a value"));
    char first = m_text[m_offset++];
    if (first == '0') {
        if (is_digit(peek()))
            return tl::unexpected(syntax_at_peek("invalid number"));
    } else if (first >= '1' && first <= '9') {
        while (is_digit(peek()))
            eat();
    } else {
        return tl::unexpected(error_here(ErrorCategory::Syntax, "invalid number"));
    }
    bool is_float = false;
    if (peek() == '.') {
        eat();
        if (!is_digit(peek())) {
            if (peek())
                return tl::unexpected(syntax_at_peek("invalid number"));
            return tl::unexpected(eof_at_peek("EOF while parsing a value"));
        }
        while (is_digit(peek()))
            eat();
        is_float = true;
    }
    if (peek() == 'e' || peek() == 'E') {
        eat();
        bool positive_exponent = peek() != '-';
        if (peek() == '+' || peek() == '-')
            eat();
        if (m_offset >= m_text.size())
            return tl::unexpected(error_here(ErrorCategory::Eof, "EOF while parsing a value"));
        if (!is_digit(peek())) {
            eat();
            return tl::unexpected(error_here(ErrorCategory::Syntax, "invalid number"));
        }
        // An exponent beyond 32 bits: out of range, or zero for a zero significand or a
        // negative exponent.
        int64_t exponent = 0;
        while (is_digit(peek())) {
            exponent = exponent * 10 + (m_text[m_offset++] - '0');
            // Stopping here also keeps the int64_t from overflowing on a long run of digits.
            if (exponent > INT32_MAX) {
                std::string_view mantissa = m_text.substr(digits_start, m_offset - digits_start);
                // The slice includes the exponent digits read so far, so a non-zero digit is
                // always found. In 0.0e9999999999 it comes after the e, so the significand is
                // zero.
                bool zero = mantissa.find_first_of("123456789") > mantissa.find_first_of("eE");
                if (!zero && positive_exponent)
                    return tl::unexpected(error_here(ErrorCategory::Syntax, "number out of range"));
                while (is_digit(peek()))
                    eat();
                return nlohmann::json(positive ? 0.0 : -0.0);
            }
        }
        is_float = true;
    }
    std::string_view digits = m_text.substr(digits_start, m_offset - digits_start);
    if (!is_float) {
        uint64_t magnitude = 0;
        bool overflow = false;
        for (char d : digits) {
            auto digit = static_cast<uint64_t>(d - '0');
            // Tests before multiplying, as unsigned overflow would wrap silently: after
            // 1844674407370955161 a 5 still fits, a 6 does not.
            if (magnitude > (UINT64_MAX - digit) / 10) {
                overflow = true;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        if (!overflow) {
            if (positive)
                return nlohmann::json(magnitude);
            // Like serde_json: -0 is a float, and a magnitude beyond i64 becomes one.
            if (magnitude == 0)
                return nlohmann::json(-0.0);
            // 2^63 itself is allowed because it is the magnitude of the smallest int64_t; the
            // unsigned subtraction wraps to the right bit pattern without negating a signed value.
            if (magnitude <= uint64_t(1) << 63)
                return nlohmann::json(static_cast<int64_t>(0 - magnitude));
            return nlohmann::json(-static_cast<double>(magnitude));
        }
    }
    // Integers beyond uint64_t also arrive here, so 18446744073709551616 becomes
    // 1.8446744073709552e19.
    double value = c_locale_strtod(std::string(digits));
    // 1e400 becomes infinite and is refused; 1e-400 underflows to zero and is kept.
    if (std::isinf(value))
        return tl::unexpected(error_here(ErrorCategory::Syntax, "number out of range"));
    return nlohmann::json(positive ? value : -value);
}

// Copies unescaped runs whole and hands each backslash to parse_escape, which appends to the same
// out.
ReadResult<std::string> TextParser::parse_string_rest()
{
    std::string out;
    size_t start = m_offset;
    while (true) {
        size_t i = m_offset;
        while (i < m_text.size()) {
            // As a signed char, a UTF-8 byte from 0x80 up would compare below 0x20 and be taken
            // for a control character.
            auto b = static_cast<unsigned char>(m_text[i]);
            if (b == '"' || b == '\\' || b < 0x20)
                break;
            ++i;
        }
        if (i == m_text.size()) {
            m_offset = i;
            return tl::unexpected(error_here(ErrorCategory::Eof, "EOF while parsing a string"));
        }
        char b = m_text[i];
        out.append(m_text.substr(start, i - start));
        m_offset = i + 1;
        if (b == '"') {
            // The check waits for the closing quote, so the reported place is just past it, not at
            // the bad byte.
            if (!is_valid_utf8(out))
                return tl::unexpected(error_here(ErrorCategory::Syntax, "invalid unicode code point"));
            return out;
        }
        if (b != '\\')
            return tl::unexpected(
                error_here(ErrorCategory::Syntax, "control character (\\u0000-\\u001F) found while parsing a string"));
        if (auto r = parse_escape(out); !r)
            return tl::unexpected(r.error());
        // The next run begins after the whole escape, so its raw bytes are not copied.
        start = m_offset;
    }
}

ReadResult<void> TextParser::parse_escape(std::string& out)
{
    if (m_offset >= m_text.size())
        return tl::unexpected(error_here(ErrorCategory::Eof, "EOF while parsing a string"));
    char c = m_text[m_offset++];
    switch (c) {
    case '"': out += '"'; return {};
    case '\\': out += '\\'; return {};
    case '/': out += '/'; return {};
    case 'b': out += '\b'; return {};
    case 'f': out += '\f'; return {};
    case 'n': out += '\n'; return {};
    case 'r': out += '\r'; return {};
    case 't': out += '\t'; return {};
    case 'u': break;
    default: return tl::unexpected(error_here(ErrorCategory::Syntax, "invalid escape"));
    }
    auto n = decode_hex_escape();
    if (!n)
        return tl::unexpected(n.error());
    uint32_t cp = *n;
    if (cp >= 0xDC00 && cp <= 0xDFFF)
        return tl::unexpected(error_here(ErrorCategory::Syntax, "lone leading surrogate in hex escape"));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        for (char expected : { '\\', 'u' }) {
            if (!peek())
                return tl::unexpected(error_here(ErrorCategory::Eof, "EOF while parsing a string"));
            if (*peek() != expected)
                return tl::unexpected(error_here(ErrorCategory::Syntax, "unexpected end of hex escape"));
            eat();
        }
        auto low = decode_hex_escape();
        if (!low)
            return tl::unexpected(low.error());
        if (*low < 0xDC00 || *low > 0xDFFF)
            return tl::unexpected(error_here(ErrorCategory::Syntax, "lone leading surrogate in hex escape"));
        // Each half carries ten bits: D83D and DE00 give 0x3D << 10 | 0x200 = 0xF600, plus 0x10000
        // = 0x1F600.
        cp = (((cp - 0xD800) << 10) | (*low - 0xDC00)) + 0x10000;
    }
    append_utf8(out, cp);
    return {};
}

ReadResult<uint16_t> TextParser::decode_hex_escape()
{
    // Fewer than four bytes left counts as the end of the text, whatever they are.
    if (m_offset + 4 > m_text.size()) {
        m_offset = m_text.size();
        return tl::unexpected(error_here(ErrorCategory::Eof, "EOF while parsing a string"));
    }
    uint16_t n = 0;
    for (int i = 0; i < 4; ++i) {
        int v = hex_value(m_text[m_offset++]);
        if (v < 0)
            return tl::unexpected(error_here(ErrorCategory::Syntax, "invalid escape"));
        n = static_cast<uint16_t>((n << 4) + v);
    }
    return n;
}

}
