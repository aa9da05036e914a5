/*
 * Turns the chunks of a streamed reply into text pieces. Each chunk passes through two buffers
 * that keep their rest between calls: first the bytes of an unfinished character, then the decoded
 * text of an unfinished line. Chunks must therefore be fed in order to the same reader, and a line
 * is examined only once its line feed has come.
 */
#include "api/routes/relay_stream_reader.hpp"

#include "chat/chat_stream_reader.hpp"
#include "chat/unicode_text.hpp"
#include "util/text.hpp"

namespace tavrel {

namespace {

size_t sequence_length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    // Covers ASCII and bytes that cannot start a sequence, such as 0xC0 or 0xFF. Counting those as
    // complete sends them on to be replaced instead of holding them back for bytes that will not
    // come.
    return 1;
}

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

}

size_t complete_utf8_length(std::string_view bytes)
{
    size_t size = bytes.size();
    // Three steps back are enough, since an unfinished sequence has at most three of its four
    // bytes. For "a" followed by E2 82, the second step finds E2, which needs 3 bytes but has 2,
    // so the result is 3 - 2 = 1.
    for (size_t back = 1; back <= 3 && back <= size; ++back) {
        auto byte = static_cast<unsigned char>(bytes[size - back]);
        if (is_continuation(byte))
            continue;
        return sequence_length(byte) > back ? size - back : size;
    }
    return size;
}

void RelayStreamReader::feed(std::string_view chunk, TokenHandler const& on_token)
{
    m_pending_bytes.append(chunk);
    auto complete = complete_utf8_length(m_pending_bytes);
    m_text += to_valid_utf8(std::string_view(m_pending_bytes).substr(0, complete));
    m_pending_bytes.erase(0, complete);
    take_lines(on_token);
}

void RelayStreamReader::take_lines(TokenHandler const& on_token)
{
    static constexpr std::string_view data_prefix = "data: ";
    size_t taken = 0;
    for (size_t end; (end = m_text.find('\n', taken)) != std::string::npos;) {
        auto line = trim_white_space(std::string_view(m_text).substr(taken, end - taken));
        taken = end + 1;
        if (!line.starts_with(data_prefix))
            continue;
        auto payload = line.substr(data_prefix.size());
        if (payload == "[DONE]")
            continue;
        if (auto token = delta_content(payload))
            on_token(*token);
    }
    // Erased once after the loop, because `line` and `payload` are views into m_text and `taken`
    // is an offset in it.
    m_text.erase(0, taken);
}

}
