#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tavrel::test {

// A loopback port that nothing listens on (bound, then released).
uint16_t free_port();

// True when nothing listens on the loopback port now: a connection is refused. (Whether a
// new server could bind the port depends on others too: on a busy machine any program's
// outgoing connection may take the number as its own local port once the server is gone.)
bool nothing_listens(uint16_t port);

// A loopback port that a listening socket of this process holds until destroyed: a port
// some other program has taken.
class HeldPort {
public:
    HeldPort();
    ~HeldPort();
    HeldPort(HeldPort const&) = delete;
    HeldPort& operator=(HeldPort const&) = delete;

    // 0 when no port could be held.
    uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A blocking TCP connection to 127.0.0.1:port, or -1 (errno says why).
int connect_loopback(uint16_t port);

// True once something accepts a TCP connection on 127.0.0.1:port, within the limit.
bool wait_until_listening(uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(30));

// The llama-server stand-in built with the tests.
std::string fake_llama_server_path();
// The cloud service's stand-in built with the tests.
std::string fake_cloud_path();

}
