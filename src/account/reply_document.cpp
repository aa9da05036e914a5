/*
 * Turns the JSON reader's parse result into an optional, dropping the error of a failed parse.
 */
#include "account/reply_document.hpp"

#include "json/reader.hpp"

namespace tavrel::cloud {

std::optional<nlohmann::json> read_document(std::string_view body)
{
    auto value = json_text::parse_text(body);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

}
