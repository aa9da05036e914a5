#include "support/local_peers.hpp"

#include "support/waiting.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tavrel::test {

namespace {

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A socket bound to the loopback port (0: one the kernel picks), listening when asked; -1
// when the port cannot be had. A given port is tried as a server would take it, past the
// closed connections that still wait on it.
int bound_socket(uint16_t port, bool listening)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (port != 0)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    auto address = loopback(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || (listening && listen(fd, 1) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t port_of(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    // After a bind to port 0 only the kernel knows the number, so it is asked for here.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

}

uint16_t free_port()
{
    // The socket never listens and is closed before the return, so the caller's server can bind
    // the number. The result is 0 when no socket could be bound.
    int fd = bound_socket(0, false);
    uint16_t port = fd < 0 ? 0 : port_of(fd);
    close(fd);
    return port;
}

int connect_loopback(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    auto address = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close may overwrite errno, and nothing_listens needs the connect error to tell a refusal
        // from other failures.
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

bool nothing_listens(uint16_t port)
{
    int fd = connect_loopback(port);
    bool refused = fd < 0 && errno == ECONNREFUSED;
    if (fd >= 0)
        close(fd);
    return refused;
}

// m_fd is declared before m_port, so it is already set when the port is read from it.
HeldPort::HeldPort()
    : m_fd(bound_socket(0, true))
    , m_port(m_fd < 0 ? 0 : port_of(m_fd))
{
}

HeldPort::~HeldPort()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool wait_until_listening(uint16_t port, std::chrono::milliseconds limit)
{
    return wait_until(
        [&] {
            // A server under test sees each successful probe as a connection that closes without
            // sending anything.
            int fd = connect_loopback(port);
            if (fd >= 0)
                close(fd);
            return fd >= 0;
        },
        limit);
}

std::string fake_llama_server_path()
{
    return std::string(TAVREL_BUILD_DIR) + "/fakes/fake_llama_server";
}

std::string fake_cloud_path()
{
    return std::string(TAVREL_BUILD_DIR) + "/fakes/fake_cloud";
}

}
