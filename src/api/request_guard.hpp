#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrel {

// Who may talk to the Manager API. It listens on loopback only; these checks keep web
// pages out as well: a page of another site reaches it either through a DNS name that
// points at 127.0.0.1 (its Host is then that name) or from its own origin.

// The Host header names this server: 127.0.0.1, localhost or [::1], alone or with the
// server's own port. Without a Host header only an HTTP/1.0 request is let in.
bool host_allowed(std::optional<std::string_view> host, uint16_t server_port, bool http_1_0);

// A web origin on this machine (http or https on localhost, 127.0.0.1 or [::1], any
// port) or the application's own "tavrel://localhost".
bool origin_allowed(std::string_view origin);

}
