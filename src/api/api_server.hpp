#pragma once

#include "errors/expected.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tavrel {

struct AppState;

// Limits and waits of the Manager API's connections; the defaults are the shipped ones.
struct ApiServerOptions {
    // A request's head (request line and headers) must arrive within this, counted from
    // its first byte (from the accept for a connection's first request).
    std::chrono::milliseconds header_timeout = std::chrono::seconds(10);
    // A kept-alive connection with no request begun is closed after this.
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(5);
    // A request's body must have arrived within this, counted from the end of its head;
    // one that has not is refused with 400.
    std::chrono::milliseconds body_timeout = std::chrono::seconds(30);
    // A reply write that makes no progress for this long ends the connection.
    std::chrono::milliseconds io_timeout = std::chrono::seconds(30);
    // After the last reply of a connection, bytes still arriving are dropped (never read
    // as requests) for at most this long before the socket is closed.
    std::chrono::milliseconds linger = std::chrono::seconds(1);
    // After a failed accept (other than a connection that went away meanwhile).
    std::chrono::milliseconds accept_retry = std::chrono::seconds(1);
    // A request head larger than this is refused with 431.
    size_t header_limit = 64 * 1024;
    // Connections served at once; one more is answered 503 and closed. Fewer when the
    // descriptor limit (raised as far as it goes) leaves no room for this many beside a
    // reserve of 512.
    size_t max_connections = 4096;
    // Threads that run the connections' I/O; 0: one per logical processor the process may
    // run on (more loops than those only contend for them).
    size_t io_threads = 0;
    // Threads the route handlers may use at once.
    size_t max_handler_threads = 1024;
    // Chats answered at once (/v1/chat streams and /v1/chat/tools exchanges), each on a
    // stream worker of its own; one more is answered 503.
    size_t max_streams = 64;
    // Tests only: takes the place of accept4() on the listening socket (the connection's
    // descriptor, or -1 with errno set), so that a test can make an accept fail without
    // taking every descriptor from its own process.
    std::function<int(int listening)> accept_for_testing;
};

// The Manager API's HTTP server on 127.0.0.1, its routes under /v1. Asynchronous: a few
// I/O threads serve every connection and run the handlers that only read briefly; those
// that may wait run on threads of their own, and the chats on a bounded set of stream
// workers.
class ApiServer {
public:
    // Binds 127.0.0.1:port (0: a free port). The error is the system's text.
    static tl::expected<std::unique_ptr<ApiServer>, std::string> bind(std::shared_ptr<AppState>, uint16_t port,
        ApiServerOptions options = {});
    ~ApiServer();
    ApiServer(ApiServer const&) = delete;
    ApiServer& operator=(ApiServer const&) = delete;

    uint16_t port() const;
    // Connections being served now.
    size_t open_connections() const;
    // Accepts that failed for a cause other than the connection going away.
    size_t accept_failures() const;

    // Serves on the calling thread (and the other I/O threads) until stop(); false when
    // serving ended with an error.
    bool serve();
    // serve() on a thread of its own; returns once the server accepts connections.
    void start();
    // The orderly stop, callable from any thread and more than once: no more accepts,
    // every connection closed (a reply being written is cut short, a chat's exchange with
    // the runtime cancelled), serve() returns, and stop() itself returns once the running
    // handlers and chats have finished.
    void stop();

private:
    struct Impl;
    explicit ApiServer(std::unique_ptr<Impl>);
    std::unique_ptr<Impl> m_impl;
};

// The program's Manager API thread: reads manager.apiPort, binds and serves until stop().
// A failed bind is logged and ends only this thread.
class ApiThread {
public:
    explicit ApiThread(std::shared_ptr<AppState>);
    ~ApiThread(); // stop()
    ApiThread(ApiThread const&) = delete;
    ApiThread& operator=(ApiThread const&) = delete;

    // The program's exit: stops accepting connections, then waits for the thread and the
    // requests it still serves.
    void stop();

private:
    void run(std::shared_ptr<AppState>);

    std::mutex m_mutex;
    std::unique_ptr<ApiServer> m_server;
    bool m_stopped = false;
    std::atomic<bool> m_done { false };
    std::thread m_thread;
};

// Start-up: runs the Manager API on its own thread. A failure to create the thread is fatal.
std::unique_ptr<ApiThread> start_api_thread(std::shared_ptr<AppState>);

}
