#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace tavrel::test {

// An HTTP server of the test's own on 127.0.0.1 at a free port, served from a thread
// until the object goes away. Register handlers on server() before calling start().
class LoopbackServer {
public:
    // One request per connection, so stopping never waits for an idle keep-alive client.
    LoopbackServer() { m_server.set_keep_alive_max_count(1); }
    ~LoopbackServer() { stop(); }
    LoopbackServer(LoopbackServer const&) = delete;
    LoopbackServer& operator=(LoopbackServer const&) = delete;

    httplib::Server& server() { return m_server; }

    void start()
    {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop()
    {
        if (m_thread.joinable()) {
            m_server.stop();
            m_thread.join();
        }
    }

    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

}
