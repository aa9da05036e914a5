#pragma once

#include "api/api_route.hpp"

#include <httplib.h>

#include <string>

namespace tavrel {

// Puts a route's outcome into the server's response: JSON, an event stream fed by its
// channel (one chunk per event, written the moment it is taken), or a plain-text refusal.
void write_outcome(RouteOutcome outcome, httplib::Response&);

// An empty reply with this status.
void write_empty(int status, httplib::Response&);

// Sets a header, replacing any value set before.
void replace_header(httplib::Response&, std::string const& name, std::string const& value);

// Whether the request announces a body (a length above zero or a chunked transfer).
bool request_has_body(httplib::Request const&);

}
