#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::test {

// One HTTP reply as read from the wire.
struct RawReply {
    std::string version; // "HTTP/1.1"
    int status = 0;
    std::multimap<std::string, std::string> headers; // names in lower case
    std::string body;                                // the body after chunked framing is undone
    bool chunked = false;

    std::string header(std::string const& name) const;
    size_t count(std::string const& name) const { return headers.count(name); }
};

// A TCP connection to 127.0.0.1 that writes bytes as given and reads replies by hand.
class RawConnection {
public:
    explicit RawConnection(uint16_t port);
    ~RawConnection();
    RawConnection(RawConnection const&) = delete;
    RawConnection& operator=(RawConnection const&) = delete;

    bool connected() const { return m_fd >= 0; }
    // False when the peer no longer takes bytes.
    bool send(std::string const& bytes);
    // Half-closes: the server sees the end of the request stream.
    void shutdown_write();

    // The next reply; a HEAD reply (`head`) has no body. Nothing when the connection
    // closed or `timeout` passed first.
    std::optional<RawReply> read_reply(bool head = false, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Reads, keeping what it reads for the next reply, until `text` has arrived (true), the
    // peer closes or `timeout` passes.
    bool wait_for(std::string const& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Reads until the peer closes; the bytes read and whether it closed within `timeout`.
    std::pair<std::string, bool> read_to_close(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // A close-delimited body after a reply head already read.
    std::string rest() const { return m_buffer; }

private:
    bool fill(std::chrono::steady_clock::time_point deadline);
    std::optional<std::string> take_line(std::chrono::steady_clock::time_point deadline);
    std::optional<std::string> take(size_t n, std::chrono::steady_clock::time_point deadline);

    int m_fd = -1;
    std::string m_buffer;
};

// "GET {target} HTTP/1.1" with Host 127.0.0.1 and the extra header lines given (each
// ending in CRLF), then the body with its length.
std::string raw_request(std::string const& method, std::string const& target, std::string const& extra_headers = {},
    std::string const& body = {});

}
