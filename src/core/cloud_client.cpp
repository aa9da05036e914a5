/*
 * Builds size- and time-limited requests to one base URL, the caller's or the default, and probes
 * that service over the shared HTTP client.
 */
#include "core/cloud_client.hpp"

#include "util/cloud_base.hpp"

namespace tavrel {

CloudClient::CloudClient(std::optional<std::string> base_url)
    : m_base_url(base_url ? std::move(*base_url) : std::string(default_cloud_base_url()))
{
}

HttpRequest CloudClient::request(std::string method, std::string_view path) const
{
    HttpRequest req;
    req.method = std::move(method);
    req.url = url(path);
    req.timeout = m_timeout;
    req.max_body_bytes = max_reply_bytes;
    return req;
}

bool CloudClient::is_online() const
{
    // An empty base URL counts as offline, without any network traffic.
    if (m_base_url.empty())
        return false;
    auto reply = client().send(request("GET", "/health"));
    return reply && reply->status >= 200 && reply->status <= 299;
}

}
