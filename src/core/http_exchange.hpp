#pragma once

#include "core/http.hpp"

#include <optional>
#include <string>

namespace tavrel {

// One request whose outcome tells how far it got: whether a head arrived, and whether
// the failure came before or after it. A status outside 200-299 ends the exchange at the
// head, without reading the body.
struct HttpExchange {
    std::optional<long> status; // set once the head has arrived
    std::string body;           // the whole body of a 2xx reply
    std::optional<HttpError> error;

    bool head_arrived() const { return status.has_value(); }
    bool success_status() const { return status && *status >= 200 && *status <= 299; }
};

HttpExchange exchange(HttpRequest const&);

}
