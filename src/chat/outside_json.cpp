/*
 * Wraps the JSON reader so that callers get its failure as plain text, ready for an error message.
 */
#include "chat/outside_json.hpp"

#include "json/reader.hpp"

namespace tavrel {

tl::expected<nlohmann::json, std::string> read_peer_json(std::string_view text)
{
    auto tree = json_text::parse_text(text);
    if (!tree)
        return tl::unexpected(tree.error().to_string());
    return std::move(*tree);
}

}
