/*
 * Builds the HTTP requests for the runtime from an address, a path and an optional JSON body,
 * without sending them.
 */
#include "runtime/runtime_request.hpp"

namespace tavrel {

std::string RuntimeAddress::url(std::string_view path) const
{
    bool ipv6 = host.find(':') != std::string::npos && !host.starts_with('[');
    return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + std::string(path);
}

HttpRequest runtime_request(RuntimeAddress const& address, std::string_view path, std::optional<std::string> json_body,
    std::chrono::milliseconds timeout)
{
    HttpRequest request;
    request.url = address.url(path);
    if (json_body) {
        request.method = "POST";
        request.headers = { { "Content-Type", "application/json" } };
        request.body = std::move(json_body);
    }
    request.timeout = timeout;
    request.bypass_proxy = true;
    request.tcp_nodelay = true;
    return request;
}

}
