/*
 * Writes conversations as JSON and derives a new conversation's title from its first message. The
 * title path trims the message, joins its lines, then cuts by bytes without splitting a character.
 * Offsets are byte positions in UTF-8 text throughout.
 */
#include "db/records/conversation.hpp"

#include "util/unicode_text.hpp"

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

namespace tavrel {

void to_json(nlohmann::ordered_json& j, ConversationMessage const& m)
{
    j = nlohmann::ordered_json::object();
    j["id"] = m.id;
    j["role"] = m.role;
    j["content"] = m.content;
    j["timestamp"] = m.timestamp;
    j["modelId"] = m.model_id;
    if (m.skill_pack_used)
        j["skillPackUsed"] = *m.skill_pack_used;
}

void to_json(nlohmann::ordered_json& j, Conversation const& c)
{
    j = nlohmann::ordered_json::object();
    j["id"] = c.id;
    j["title"] = c.title;
    j["modelId"] = c.model_id;
    j["createdAt"] = c.created_at;
    j["updatedAt"] = c.updated_at;
    // Each element goes through the ConversationMessage overload; a conversation without messages
    // gives an empty array.
    j["messages"] = c.messages;
    if (c.skill_pack_used)
        j["skillPackUsed"] = *c.skill_pack_used;
}

void to_json(nlohmann::ordered_json& j, ConversationSummary const& s)
{
    j = nlohmann::ordered_json::object();
    j["id"] = s.id;
    j["title"] = s.title;
    j["modelId"] = s.model_id;
    j["createdAt"] = s.created_at;
    j["updatedAt"] = s.updated_at;
}

namespace {

size_t const TITLE_MAX_BYTES = 40;
// Leaves room for the three dots: 37 + 3 = 40, so a cut title also keeps within TITLE_MAX_BYTES.
size_t const TITLE_CUT_BYTES = 37;

bool white_space(UChar32 c)
{
    // U8_NEXT gives a negative value for ill-formed bytes; they count as text, so one_line copies
    // them unchanged.
    return c >= 0 && is_white_space(static_cast<char32_t>(c));
}

bool is_line_break(UChar32 c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Every run of white space that holds a line break becomes one blank; other
// runs stay as they are.
std::string one_line(std::string_view text)
{
    auto const* s = reinterpret_cast<uint8_t const*>(text.data());
    int32_t const length = static_cast<int32_t>(text.size());
    std::string out;
    int32_t at = 0;
    while (at < length) {
        int32_t next = at;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (!white_space(c)) {
            out.append(text.substr(static_cast<size_t>(at), static_cast<size_t>(next - at)));
            at = next;
            continue;
        }
        // Starts again at the first blank so that this character is also checked for a line break.
        // "a \r\n b" becomes "a b", while two plain blanks between words stay two.
        int32_t run_end = at;
        bool breaks = false;
        while (run_end < length) {
            // Reads ahead in a separate offset, so the character that ends the run is left for the
            // outer loop.
            int32_t after = run_end;
            U8_NEXT(s, after, length, c);
            if (!white_space(c))
                break;
            breaks = breaks || is_line_break(c);
            run_end = after;
        }
        if (breaks)
            out += ' ';
        else
            out.append(text.substr(static_cast<size_t>(at), static_cast<size_t>(run_end - at)));
        at = run_end;
    }
    return out;
}

// The largest length up to `limit` that does not split a UTF-8 sequence.
size_t boundary_at_most(std::string_view text, size_t limit)
{
    // Needs limit below text.size(), since text[limit] is read. If a two-byte character fills
    // bytes 36 and 37, byte 37 is a continuation byte and the cut moves back to 36.
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

}

std::string conversation_title(std::string_view first_message)
{
    // Trimming comes first, or a leading line break would turn into a blank at the start of the
    // title.
    std::string line = one_line(trim_white_space(first_message));
    if (line.size() <= TITLE_MAX_BYTES)
        return line;
    return line.substr(0, boundary_at_most(line, TITLE_CUT_BYTES)) + "...";
}

}
