#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tavrel {

// Reads llama-server's streamed reply for the Manager API's chat: bytes are decoded as
// UTF-8 as they arrive (a character split between chunks is kept whole, a bad sequence
// becomes U+FFFD), and each complete line is examined at once. A "data: " line with a
// JSON payload whose choices[0].delta.content is a JSON text hands that text on;
// "[DONE]" and every other line are passed over, and reading goes on to the body's end.
class RelayStreamReader {
public:
    using TokenHandler = std::function<void(std::string const& token)>;

    void feed(std::string_view chunk, TokenHandler const& on_token);

private:
    void take_lines(TokenHandler const& on_token);

    std::string m_pending_bytes; // the start of a character whose other bytes are still to come
    std::string m_text;          // decoded text after the last line feed
};

// The length of `bytes` without a trailing, still incomplete UTF-8 sequence.
size_t complete_utf8_length(std::string_view bytes);

}
