#pragma once

#include "errors/expected.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel {

class CancelFlag;

// One HTTP exchange over libcurl. Only http and https are spoken, also after redirects (a
// redirect to another scheme fails the exchange; redirect_allowed decides the others, and
// one it refuses is itself the reply);
// TLS is verified; proxies come from the standard environment variables unless
// bypass_proxy is set (loopback calls to the runtime). No content encoding is asked for
// and none is undone: a body arrives exactly as the server sent it.
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    // Total time from connecting until the whole body has arrived; zero means none.
    std::chrono::milliseconds timeout { 0 };
    std::chrono::milliseconds connect_timeout { 0 };
    bool follow_redirects = true;
    bool bypass_proxy = false;
    bool tcp_nodelay = true;
    // Stall guard: the exchange ends (HttpErrorKind::Timeout) when no byte has arrived for
    // this long; zero means none.
    std::chrono::milliseconds stall_timeout { 0 };
    // The most body bytes taken; a longer body (or a Content-Length above it) ends the
    // exchange (HttpErrorKind::TooLarge). Zero means no limit.
    std::uint64_t max_body_bytes = 0;
    // Size of libcurl's receive buffer, the most one on_data call carries; 0 keeps libcurl's default.
    long receive_buffer_bytes = 0;
    // When set, cancelling it ends the exchange at once (HttpErrorKind::Cancelled), also
    // while it waits for bytes; an exchange whose flag is set already is not begun.
    CancelFlag* cancel = nullptr;
};

struct HttpResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // names lower-cased
    std::string body;
    std::optional<std::string> header(std::string_view name) const;
    // The Content-Length header as a number; none when missing or not a plain decimal.
    std::optional<std::uint64_t> content_length() const;
};

enum class HttpErrorKind { InvalidUrl, Connect, Timeout, Protocol, Aborted, TooLarge, Cancelled, Other };

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::Other;
    std::string message; // libcurl's description
};

struct HttpStreamHandlers {
    // Called once the final status line and headers are in (after redirects). Return false to stop.
    std::function<bool(long status, HttpResponse const& head)> on_head;
    // Called for each piece of the body as it arrives. Return false to stop (HttpErrorKind::Aborted).
    std::function<bool(std::string_view chunk)> on_data;
};

// Whether a redirect from `current_url` to `location` (relative to it) is followed, for a
// request first sent to `request_url`: never from https to http nor to another scheme, and
// a request that carries a body or a credential header only within its own origin
// (scheme, host and port).
bool redirect_allowed(std::string const& request_url, std::string const& current_url, std::string const& location,
    bool carries_secret);
// Authorization, Cookie and Proxy-Authorization, in any letter case.
bool is_credential_header(std::string_view name);

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(HttpClient const&) = delete;
    HttpClient& operator=(HttpClient const&) = delete;

    // The whole body in memory.
    tl::expected<HttpResponse, HttpError> send(HttpRequest const&) const;
    // Streams the body to the handlers; returns the head (status and headers, empty body) or the error.
    tl::expected<HttpResponse, HttpError> stream(HttpRequest const&, HttpStreamHandlers const&) const;

    // The process-wide client: one connection cache shared by every request.
    static HttpClient& shared();
    // The program's exit: every transfer of every client is aborted at its next progress
    // call, and later requests fail at once (Aborted).
    static void abort_all_for_exit();

private:
    struct Impl;
    Impl* m_impl;
};

// "404 Not Found": the status code and its standard reason phrase; a code without one gives
// "599 <unknown status code>". reason_phrase is "" for such a code.
std::string status_text(long status);
std::string_view reason_phrase(long status);

}
