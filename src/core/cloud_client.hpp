#pragma once

#include "core/http.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {

// The cloud service: its base URL and the shared HTTP client. Every request to the
// service (probe, account, verification, registry, plans, subscription) goes to base_url.
class CloudClient {
public:
    static constexpr std::chrono::seconds default_timeout { 10 };
    // Every reply of the service is small JSON: a longer body is refused, never buffered.
    static constexpr std::uint64_t max_reply_bytes = 4 << 20;

    explicit CloudClient(std::optional<std::string> base_url);

    std::string const& base_url() const { return m_base_url; }
    // base_url followed by path, plain concatenation.
    std::string url(std::string_view path) const { return m_base_url + std::string(path); }
    HttpClient& client() const { return HttpClient::shared(); }
    std::chrono::milliseconds timeout() const { return m_timeout; }
    // Tests shorten the time-out.
    void set_timeout(std::chrono::milliseconds t) { m_timeout = t; }

    // A request to base_url + path with the client's time-out and reply cap.
    HttpRequest request(std::string method, std::string_view path) const;

    // GET /health: true for a 2xx reply, false otherwise or when no reply arrives.
    bool is_online() const;

private:
    std::string m_base_url;
    std::chrono::milliseconds m_timeout { default_timeout };
};

}
