#include "json/describe.hpp"

namespace tavrel::json_text {

std::string unexpected_description(nlohmann::ordered_json const& value)
{
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
        return "null";
    case nlohmann::ordered_json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::ordered_json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case nlohmann::ordered_json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case nlohmann::ordered_json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case nlohmann::ordered_json::value_t::string:
        return "string " + value.dump();
    case nlohmann::ordered_json::value_t::array:
        return "sequence";
    case nlohmann::ordered_json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

}
