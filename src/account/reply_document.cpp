#include "account/reply_document.hpp"

namespace tavrel::cloud {

std::optional<nlohmann::json> read_document(std::string_view body)
{
    auto value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

}
