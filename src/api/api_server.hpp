#pragma once

#include "api/api_route.hpp"
#include "api/background_tasks.hpp"

#include <httplib.h>
#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace tavrel {

struct AppState;

struct ApiServerOptions {
    time_t keep_alive_timeout_sec = 5;
    size_t max_worker_threads = 1024;
};

// The framework's server with a connection loop of our own: a request answered before
// its body was read ends the connection, so the unread bytes are never parsed.
class ClosingHttpServer : public httplib::Server {
private:
    bool process_and_close_socket(socket_t sock) override;
};

// The Manager API's HTTP server on 127.0.0.1, its routes under /v1.
class ApiServer {
public:
    // Binds 127.0.0.1:port (0: a free port). The error is the system's text.
    static tl::expected<std::unique_ptr<ApiServer>, std::string> bind(std::shared_ptr<AppState>, uint16_t port,
        ApiServerOptions options = {});
    ~ApiServer();
    ApiServer(ApiServer const&) = delete;
    ApiServer& operator=(ApiServer const&) = delete;

    uint16_t port() const { return m_port; }

    // Serves until stop(); false when serving ended with an error.
    bool serve();
    // serve() on a thread of its own.
    void start();
    // Ends serving, then waits for the open chat streams' tasks to finish.
    void stop();

private:
    ApiServer(std::shared_ptr<AppState>, ApiServerOptions);
    void install_handlers();
    bool answer_early(httplib::Request const&, httplib::Response&);
    httplib::Server::HandlerResponse pre_route(httplib::Request const&, httplib::Response&);
    void serve_post(ApiRoute const&, httplib::Request const&, httplib::Response&, httplib::ContentReader const&);
    void run_route(ApiRoute const&, std::string body, httplib::Response&);

    std::shared_ptr<AppState> m_state;
    ApiServerOptions m_options;
    ClosingHttpServer m_server;
    uint16_t m_port = 0;
    std::thread m_thread;
    BackgroundTasks m_tasks;
};

// The Manager API thread: reads manager.apiPort, binds and serves until the process ends.
// A failed bind is logged and ends only this thread.
void run_api_server_thread(std::shared_ptr<AppState>);
// The body of that thread after the port has been read; returns when binding failed or
// serving ended.
void start_api_server(std::shared_ptr<AppState>, uint16_t port);

// Start-up: runs run_api_server_thread on a new thread and detaches it.
void start_api_thread(std::shared_ptr<AppState>);

}
