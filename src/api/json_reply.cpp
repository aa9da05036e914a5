/*
 * Serialises a JSON value into the text of a JsonReply; the indent of -1 is what keeps it on one
 * line.
 */
#include "api/json_reply.hpp"

#include <nlohmann/json.hpp>

namespace tavrel {

RouteOutcome json_reply(nlohmann::ordered_json const& value)
{
    return JsonReply { value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) };
}

RouteOutcome json_reply(nlohmann::json const& value)
{
    return JsonReply { value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) };
}

}
