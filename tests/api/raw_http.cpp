/*
 * A blocking HTTP/1.1 client on one loopback socket, for tests that control the exact bytes and
 * their timing. Received bytes gather in m_buffer; read_reply takes lines and counted pieces from
 * its front, calling fill for more when it runs short. Bytes beyond one reply stay there for the
 * next read. Deadlines are fixed points in time, so a peer that trickles bytes cannot stretch a
 * wait.
 */
#include "raw_http.hpp"

#include "support/local_peers.hpp"
#include "util/ascii_case.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace tavrel::test {

namespace {

// Strips spaces and tabs at both ends: " close" gives first 1, last 5 and so 5 characters. Blank
// text has no first, and the check keeps substr from throwing.
std::string trim(std::string const& text)
{
    auto first = text.find_first_not_of(" \t");
    auto last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

}

// Finds names in any case, since read_reply stores them in lower case. An absent header and an
// empty one both give an empty string.
std::string RawReply::header(std::string const& name) const
{
    auto it = headers.find(ascii_lower(name));
    return it == headers.end() ? std::string() : it->second;
}

// A failed connect does not throw; it leaves m_fd negative, and the destructor then has nothing to
// close.
RawConnection::RawConnection(uint16_t port)
{
    m_fd = connect_loopback(port);
    if (m_fd < 0)
        return;
    // Small pieces go out at once instead of waiting to be joined, which tests that send a byte at
    // a time depend on.
    int yes = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
}

RawConnection::~RawConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Loops because one call may take only part of the bytes. On false, some of them may already have
// been sent.
bool RawConnection::send(std::string const& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; SIGPIPE would end the test
        // process.
        auto n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

void RawConnection::shutdown_write()
{
    ::shutdown(m_fd, SHUT_WR);
}

// Adds the result of one recv to the buffer. False means the deadline, a close or an error alike,
// and leaves the buffer as it was.
bool RawConnection::fill(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p { m_fd, POLLIN, 0 };
    // The time left is checked first because poll takes a negative timeout as no limit.
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
        return false;
    char chunk[65536];
    auto n = ::recv(m_fd, chunk, sizeof(chunk), 0);
    if (n <= 0)
        return false;
    m_buffer.append(chunk, size_t(n));
    return true;
}

// Consumes nothing: the text found stays in the buffer for later reads.
bool RawConnection::wait_for(std::string const& text, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_buffer.find(text) == std::string::npos)
        if (!fill(deadline))
            return false;
    return true;
}

// Returns the line without its CRLF and removes both: "a: 1\r\nrest" gives "a: 1" and leaves
// "rest". On failure a partial line stays buffered.
std::optional<std::string> RawConnection::take_line(std::chrono::steady_clock::time_point deadline)
{
    size_t end;
    while ((end = m_buffer.find("\r\n")) == std::string::npos)
        if (!fill(deadline))
            return std::nullopt;
    auto line = m_buffer.substr(0, end);
    m_buffer.erase(0, end + 2);
    return line;
}

std::optional<std::string> RawConnection::take(size_t n, std::chrono::steady_clock::time_point deadline)
{
    while (m_buffer.size() < n)
        if (!fill(deadline))
            return std::nullopt;
    auto out = m_buffer.substr(0, n);
    m_buffer.erase(0, n);
    return out;
}

// Set head for the reply to a HEAD request, whose Content-Length describes a body that is not
// sent.
std::optional<RawReply> RawConnection::read_reply(bool head, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto status_line = take_line(deadline);
    // "HTTP/1.1 200" is 12 characters: 8 of version, a space and 3 of status.
    if (!status_line || status_line->size() < 12)
        return std::nullopt;
    RawReply reply;
    reply.version = status_line->substr(0, 8);
    reply.status = std::stoi(status_line->substr(9, 3));
    while (true) {
        auto line = take_line(deadline);
        if (!line)
            return std::nullopt;
        if (line->empty())
            break;
        auto colon = line->find(':');
        reply.headers.emplace(ascii_lower(line->substr(0, colon)), trim(line->substr(colon + 1)));
    }
    // These replies end at the blank line; looking for a body would wait for a close.
    if (head || reply.status == 100 || reply.status == 204 || reply.status == 304)
        return reply;
    if (ascii_lower(reply.header("transfer-encoding")) == "chunked") {
        reply.chunked = true;
        while (true) {
            auto size_line = take_line(deadline);
            if (!size_line)
                return std::nullopt;
            // Chunk sizes are hexadecimal, and stoul stops at the first other character: "1a;x"
            // gives 26.
            size_t size = std::stoul(*size_line, nullptr, 16);
            // The 2 extra bytes are the CRLF after the data. For the last chunk, of size 0, they
            // are the closing blank line.
            auto data = take(size + 2, deadline);
            if (!data)
                return std::nullopt;
            if (size == 0)
                break;
            reply.body += data->substr(0, size);
        }
    } else if (reply.count("content-length")) {
        auto body = take(std::stoul(reply.header("content-length")), deadline);
        if (!body)
            return std::nullopt;
        reply.body = *body;
    } else {
        // With neither chunks nor a length, only the close marks the body's end, so a timeout
        // gives no reply. The wait starts anew here.
        auto [rest, closed] = read_to_close(timeout);
        if (!closed)
            return std::nullopt;
        reply.body = rest;
    }
    return reply;
}

// Returns the buffered bytes and those that follow; the flag is true on a close or a receive
// error, false on a timeout. The buffer is emptied either way, so repeated calls return only new
// bytes.
std::pair<std::string, bool> RawConnection::read_to_close(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p { m_fd, POLLIN, 0 };
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
            return { std::exchange(m_buffer, {}), false };
        char chunk[65536];
        auto n = ::recv(m_fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            return { std::exchange(m_buffer, {}), true };
        m_buffer.append(chunk, size_t(n));
    }
}

// Each line in extra_headers must bring its own CRLF. Content-Length is added only for a body that
// is not empty.
std::string raw_request(std::string const& method, std::string const& target, std::string const& extra_headers,
    std::string const& body)
{
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers;
    if (!body.empty())
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return request + "\r\n" + body;
}

}
