#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

// Reads llama-server's streamed chat reply ("data: {json}" lines). Each piece of the body
// is appended to a line buffer; every complete line is examined at once, and the reply
// text it carries is handed on. Nothing beyond the current incomplete line is held back,
// except the lines after a "[DONE]" line, which wait for the next piece.
class ChatStreamReader {
public:
    using TextHandler = std::function<void(std::string const& text)>;

    void feed(std::string_view piece, TextHandler const& on_text);

    // What is still buffered (discarded when the body ends).
    std::string_view pending() const { return m_buffer; }

private:
    std::string m_buffer;
};

// The reply text of one data line's payload: choices[0].delta.content when it is a JSON
// text; nothing for anything else, invalid JSON included.
std::optional<std::string> delta_content(std::string_view payload);

}
