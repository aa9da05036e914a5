/*
 * Turns arbitrary pieces of a streamed body into reply texts. feed cuts the buffer into lines,
 * passes each data payload to delta_content and hands on the text found. What is left unfinished
 * stays buffered for the next call, and an over-long line ends the reading for good.
 */
#include "chat/chat_stream_reader.hpp"

#include "chat/outside_json.hpp"
#include "util/text.hpp"
#include "util/unicode_text.hpp"

#include <algorithm>

namespace tavrel {

// Each level's type is checked before it is entered, so an event without text, such as a delta
// without content, gives nothing rather than an exception. An empty content string still counts as
// text.
std::optional<std::string> delta_content(std::string_view payload)
{
    auto value = read_peer_json(payload);
    if (!value || !value->is_object())
        return std::nullopt;
    auto choices = value->find("choices");
    if (choices == value->end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object())
        return std::nullopt;
    auto const& first = (*choices)[0];
    auto delta = first.find("delta");
    if (delta == first.end() || !delta->is_object())
        return std::nullopt;
    auto content = delta->find("content");
    if (content == delta->end() || !content->is_string())
        return std::nullopt;
    return content->get<std::string>();
}

// Offsets in taken point into m_buffer, so on_text must not feed this same reader. Lines before an
// over-long one have already been handed on when this returns false.
bool ChatStreamReader::feed(std::string_view piece, TextHandler const& on_text)
{
    static constexpr std::string_view data_prefix = "data: ";
    if (m_overflowed)
        return false;
    m_buffer.append(piece);
    size_t taken = 0;
    bool too_long = false;
    // The search resumes at m_searched but never before taken. If 5 bytes without a line feed are
    // buffered, the next call starts looking at offset 5, while the line itself still starts at 0.
    for (size_t end; (end = m_buffer.find('\n', std::max(taken, m_searched))) != std::string::npos;) {
        too_long = end - taken > LINE_LIMIT;
        if (too_long)
            break;
        auto raw = std::string_view(m_buffer).substr(taken, end - taken);
        taken = end + 1;
        auto decoded = to_valid_utf8(raw);
        auto line = trim_white_space(decoded);
        if (!line.starts_with(data_prefix))
            continue;
        auto payload = line.substr(data_prefix.size());
        if (payload == "[DONE]") {
            if (m_done_line == DoneLine::HoldsRestOfPiece) {
                // The lines it holds are searched again when the next piece comes.
                m_buffer.erase(0, taken);
                // The held lines have not been searched yet, so the offset must go back to 0 or
                // their line feeds would be missed.
                m_searched = 0;
                return true;
            }
            continue;
        }
        if (auto text = delta_content(payload))
            on_text(*text);
    }
    m_buffer.erase(0, taken);
    m_searched = m_buffer.size();
    // The unfinished rest is measured too; otherwise a line that never ends would grow the buffer
    // without bound. Exactly LINE_LIMIT bytes are still accepted.
    if (!too_long && m_buffer.size() <= LINE_LIMIT)
        return true;
    m_overflowed = true;
    // Assigning a new string lets go of the large buffer, and pending() is empty from here on.
    m_buffer = std::string();
    return false;
}

std::string over_long_line_text()
{
    return "a line of the runtime's reply is longer than " + std::to_string(ChatStreamReader::LINE_LIMIT) + " bytes";
}

}
