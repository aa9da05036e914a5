#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

// What a "data: [DONE]" line does to the lines that came in the same piece after it. It
// never ends the reply by itself: the reply ends when the body ends.
enum class DoneLine {
    HoldsRestOfPiece, // they wait in the buffer until a further piece arrives (the window's chat)
    IsSkipped,        // reading goes on with the next line (the Manager API's relay)
};

// Reads llama-server's streamed chat reply ("data: {json}" lines), the one reader of that
// stream. Each piece of the body is appended to a line buffer; every complete line is
// decoded as UTF-8 (a bad byte becomes U+FFFD), trimmed and examined at once, and the
// reply text it carries is handed on. A character split between pieces arrives whole,
// since only complete lines are decoded. Nothing beyond the current incomplete line is
// held back, except what the [DONE] rule holds. Each byte is searched for a line feed
// once, however many pieces a line comes in.
class ChatStreamReader {
public:
    using TextHandler = std::function<void(std::string const& text)>;

    // The longest line read, in bytes before its line feed: a streamed event carries one
    // piece of text, so a longer line is no event of a healthy runtime.
    static constexpr size_t LINE_LIMIT = 1024 * 1024;

    explicit ChatStreamReader(DoneLine done_line)
        : m_done_line(done_line)
    {
    }

    // False once a line is longer than LINE_LIMIT: the reading has ended there, the line
    // is dropped, and later pieces are not read.
    bool feed(std::string_view piece, TextHandler const& on_text);

    bool overflowed() const { return m_overflowed; }
    // What is still buffered (discarded when the body ends).
    std::string_view pending() const { return m_buffer; }

private:
    DoneLine m_done_line;
    std::string m_buffer;
    // The buffer before this offset holds no line feed (it was searched already).
    size_t m_searched = 0;
    bool m_overflowed = false;
};

// The reply text of one data line's payload: choices[0].delta.content when it is a JSON
// text; nothing for anything else, invalid JSON included.
std::optional<std::string> delta_content(std::string_view payload);

// "a line of the runtime's reply is longer than 1048576 bytes"
std::string over_long_line_text();

}
