#pragma once

#include "core/http.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

// Where llama-server is addressed: the runtime section's host and port.
struct RuntimeAddress {
    std::string host;
    uint16_t port = 0;

    // "http://{host}:{port}{path}"; an IPv6 host is written in brackets.
    std::string url(std::string_view path) const;
};

// llama-server's paths that the program uses.
inline constexpr std::string_view RUNTIME_CHAT_COMPLETIONS_PATH = "/v1/chat/completions";
inline constexpr std::string_view RUNTIME_READINESS_PATH = "/v1/models";
inline constexpr std::string_view RUNTIME_HEALTH_PATH = "/health";

// Every request to llama-server is built here. With a body it is a POST of JSON
// ("Content-Type: application/json"), without one a GET. The proxy is always bypassed: the
// runtime is reached directly, never through a proxy of the environment. `timeout` bounds
// the whole exchange, from connecting until the body has arrived; zero means none, which
// is what the streamed chats use so that a long reply is never cut off.
HttpRequest runtime_request(RuntimeAddress const&, std::string_view path, std::optional<std::string> json_body,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

}
