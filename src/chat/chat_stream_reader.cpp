#include "chat/chat_stream_reader.hpp"

#include "chat/outside_json.hpp"
#include "util/text.hpp"
#include "util/unicode_text.hpp"

namespace tavrel {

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

void ChatStreamReader::feed(std::string_view piece, TextHandler const& on_text)
{
    static constexpr std::string_view data_prefix = "data: ";
    m_buffer.append(piece);
    size_t taken = 0;
    for (size_t end; (end = m_buffer.find('\n', taken)) != std::string::npos;) {
        auto raw = std::string_view(m_buffer).substr(taken, end - taken);
        taken = end + 1;
        auto decoded = to_valid_utf8(raw);
        auto line = trim_white_space(decoded);
        if (!line.starts_with(data_prefix))
            continue;
        auto payload = line.substr(data_prefix.size());
        if (payload == "[DONE]") {
            if (m_done_line == DoneLine::HoldsRestOfPiece)
                break;
            continue;
        }
        if (auto text = delta_content(payload))
            on_text(*text);
    }
    m_buffer.erase(0, taken);
}

}
