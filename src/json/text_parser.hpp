#pragma once

#include "json/error.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::json_text {

// The deepest nesting of arrays and objects any JSON text may have in this program; one
// more level is "recursion limit exceeded".
inline constexpr int MAX_NESTING = 127;

// The byte-level half of the reader: white space, tokens, positions and the syntax
// errors, worded and placed as serde_json does. `Value` drives it; nothing else should.
//
// Positions: an error noticed "here" reports the bytes consumed so far; an error about
// the byte just looked at ("peek") counts that byte too.
class TextParser {
public:
    explicit TextParser(std::string_view text);

    // Skips space, tab, line feed and carriage return; returns the next byte, if any.
    std::optional<char> skip_whitespace();
    std::optional<char> peek() const;
    void eat() { ++m_offset; }
    size_t offset() const { return m_offset; }

    Position position_here() const { return position_of(m_offset); }
    Error error_here(ErrorCategory, std::string message) const;
    Error error_at_peek(ErrorCategory, std::string message) const;
    Error syntax_at_peek(std::string message) const { return error_at_peek(ErrorCategory::Syntax, std::move(message)); }
    Error eof_at_peek(std::string message) const { return error_at_peek(ErrorCategory::Eof, std::move(message)); }

    // At a byte that starts a scalar (null, true, false, a number or a string): reads it.
    // Any other byte is "expected value".
    ReadResult<nlohmann::json> parse_scalar();
    // After the opening quote: the rest of the string, escapes decoded.
    ReadResult<std::string> parse_string_rest();
    // After the first byte of null, true or false: the remaining letters.
    ReadResult<void> parse_ident_rest(std::string_view rest);

    // Between the entries of an array (close ']') or object ('}'): nothing at the closing
    // byte (left unread); otherwise steps over the comma that must separate entries and
    // returns the first byte of the next entry.
    ReadResult<std::optional<char>> next_entry(char close, bool& first);

    // Called at '[' or '{' before eating it: 127 levels of nesting are allowed.
    ReadResult<void> enter_nesting();
    void leave_nesting() { ++m_remaining_depth; }

    // Only white space may follow the document.
    ReadResult<void> end_of_document();

private:
    Position position_of(size_t offset) const;
    ReadResult<nlohmann::json> parse_literal(std::string_view rest, nlohmann::json value);
    ReadResult<nlohmann::json> parse_number(bool positive);
    ReadResult<void> parse_escape(std::string& out);
    ReadResult<uint16_t> decode_hex_escape();

    std::string_view m_text;
    size_t m_offset = 0;
    int m_remaining_depth = MAX_NESTING + 1;
};

}
