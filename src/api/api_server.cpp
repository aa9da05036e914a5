#include "api/api_server.hpp"

#include "api/api_routes.hpp"
#include "api/growing_task_queue.hpp"
#include "api/http_reply.hpp"
#include "api/json_body.hpp"
#include "api/request_guard.hpp"
#include "api/route_lookup.hpp"
#include "runtime/process_spawn.hpp"
#include "state/app_state.hpp"
#include "util/log.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace tavrel {

namespace {

using HandlerResponse = httplib::Server::HandlerResponse;

// How much of an over-long body is read and dropped before the connection is given up.
constexpr size_t API_DRAIN_LIMIT = 64 * 1024 * 1024;

constexpr char const* VARY = "origin, access-control-request-method, access-control-request-headers";

// The listening socket may take over a port left in TIME_WAIT, but never shares one with
// a live listener (no SO_REUSEPORT).
void listening_socket_options(socket_t sock)
{
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

// The framework listens with a backlog of 5, too few for a burst of local clients; a
// second listen() on the bound socket widens it.
void widen_listen_backlog(uint16_t port)
{
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in addr {};
        socklen_t length = sizeof(addr);
        int listening = 0;
        socklen_t flag_length = sizeof(listening);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0 || addr.sin_family != AF_INET)
            continue;
        if (ntohs(addr.sin_port) != port || addr.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
            continue;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) == 0 && listening)
            listen(fd, SOMAXCONN);
    }
}

std::optional<std::string_view> header(httplib::Request const& req, char const* name)
{
    auto it = req.headers.find(name);
    if (it == req.headers.end())
        return std::nullopt;
    return std::string_view(it->second);
}

bool announced_length_exceeds_limit(httplib::Request const& req)
{
    auto length = header(req, "Content-Length");
    uint64_t value = 0;
    if (!length || std::from_chars(length->data(), length->data() + length->size(), value).ec != std::errc())
        return false;
    return value > API_BODY_LIMIT;
}

// Set while a request is handled when its connection must end after the reply.
thread_local bool t_end_connection = false;

void end_connection(httplib::Response& res)
{
    t_end_connection = true;
    replace_header(res, "Connection", "close");
}

// A refusal ends the connection: whatever followed the request head is never read.
void refuse(httplib::Request const&, httplib::Response& res, RouteOutcome outcome)
{
    write_outcome(std::move(outcome), res);
    end_connection(res);
}

void refuse_empty(httplib::Request const&, httplib::Response& res, int status)
{
    write_empty(status, res);
    end_connection(res);
}

bool wait_readable(int fd, int timeout_ms)
{
    pollfd p { fd, POLLIN, 0 };
    int ready;
    while ((ready = poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    return ready > 0;
}

// The connection's bytes, read through a buffer of our own that lives as long as the
// connection: what is left in it when the connection ends is dropped unread.
class ConnectionStream : public httplib::Stream {
public:
    explicit ConnectionStream(socket_t fd)
        : m_fd(fd)
    {
    }

    bool buffered() const { return m_begin < m_end; }

    bool is_readable() const override { return buffered() || wait_readable(m_fd, 5000); }
    bool is_writable() const override
    {
        pollfd p { m_fd, POLLOUT, 0 };
        return poll(&p, 1, 5000) > 0;
    }

    ssize_t read(char* ptr, size_t size) override
    {
        if (!buffered()) {
            if (!wait_readable(m_fd, 5000))
                return -1;
            ssize_t n;
            while ((n = recv(m_fd, m_buffer, sizeof(m_buffer), 0)) < 0 && errno == EINTR) {
            }
            if (n <= 0)
                return n;
            m_begin = 0;
            m_end = size_t(n);
        }
        size_t n = std::min(size, m_end - m_begin);
        std::memcpy(ptr, m_buffer + m_begin, n);
        m_begin += n;
        return ssize_t(n);
    }

    ssize_t write(char const* ptr, size_t size) override
    {
        size_t sent = 0;
        while (sent < size) {
            if (!is_writable())
                return -1;
            auto n = send(m_fd, ptr + sent, size - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return -1;
            sent += size_t(n);
        }
        return ssize_t(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(getsockname, ip, port); }
    socket_t socket() const override { return m_fd; }

private:
    void address_of(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const
    {
        sockaddr_in addr {};
        socklen_t length = sizeof(addr);
        char text[INET_ADDRSTRLEN] = "";
        if (get(m_fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
            inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
        ip = text;
        port = ntohs(addr.sin_port);
    }

    socket_t m_fd;
    char m_buffer[16 * 1024];
    size_t m_begin = 0;
    size_t m_end = 0;
};

// After the last reply: the sending side ends first, so the reply reaches the client
// before the close; bytes that still arrive are dropped, for a short while at most.
void close_after_reply(socket_t fd)
{
    shutdown(fd, SHUT_WR);
    char sink[16 * 1024];
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    size_t dropped = 0;
    while (dropped < API_DRAIN_LIMIT && std::chrono::steady_clock::now() < until && wait_readable(fd, 100)) {
        auto n = recv(fd, sink, sizeof(sink), 0);
        if (n <= 0)
            break;
        dropped += size_t(n);
    }
    close(fd);
}

}

bool ClosingHttpServer::process_and_close_socket(socket_t sock)
{
    ConnectionStream stream(sock);
    bool served = false;
    for (size_t left = keep_alive_max_count_; left > 0 && is_running(); --left) {
        if (!stream.buffered() && !wait_readable(sock, int(keep_alive_timeout_sec_ * 1000)))
            break;
        t_end_connection = false;
        bool connection_closed = false;
        served = process_request(stream, left == 1, connection_closed, nullptr);
        if (!served || connection_closed || t_end_connection)
            break;
    }
    close_after_reply(sock);
    return served;
}

ApiServer::ApiServer(std::shared_ptr<AppState> state, ApiServerOptions options)
    : m_state(std::move(state))
    , m_options(options)
{
    install_handlers();
}

ApiServer::~ApiServer()
{
    stop();
}

tl::expected<std::unique_ptr<ApiServer>, std::string> ApiServer::bind(std::shared_ptr<AppState> state, uint16_t port,
    ApiServerOptions options)
{
    std::unique_ptr<ApiServer> server(new ApiServer(std::move(state), options));
    errno = 0;
    int bound = port == 0 ? server->m_server.bind_to_any_port("127.0.0.1")
                          : (server->m_server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0)
        return tl::unexpected(os_error_text(errno != 0 ? errno : EADDRNOTAVAIL));
    server->m_port = uint16_t(bound);
    widen_listen_backlog(server->m_port);
    return server;
}

void ApiServer::install_handlers()
{
    size_t max_threads = m_options.max_worker_threads;
    m_server.new_task_queue = [max_threads] { return new GrowingTaskQueue(max_threads); };
    m_server.set_socket_options(listening_socket_options);
    m_server.set_tcp_nodelay(true);
    m_server.set_keep_alive_timeout(m_options.keep_alive_timeout_sec);
    m_server.set_keep_alive_max_count(1000);
    // A client that waits for "100 Continue" learns of a refusal before it sends the body.
    m_server.set_expect_100_continue_handler([this](httplib::Request const& req, httplib::Response& res) {
        if (answer_early(req, res))
            return res.status;
        auto match = find_api_route(build_api_router(), req.path, req.method);
        if (match.route && match.route->takes_body && announced_length_exceeds_limit(req)) {
            refuse(req, res, body_too_long());
            return res.status;
        }
        return 100;
    });
    m_server.set_pre_routing_handler(
        [this](httplib::Request const& req, httplib::Response& res) { return pre_route(req, res); });
    m_server.set_post_routing_handler(
        [](httplib::Request const&, httplib::Response& res) { replace_header(res, "vary", VARY); });
    for (auto const& route : build_api_router()) {
        if (route.method != ApiMethod::Post)
            continue;
        auto pattern = std::string(API_PREFIX) + std::string(route.path);
        m_server.Post(pattern.c_str(),
            [this, &route](httplib::Request const& req, httplib::Response& res, httplib::ContentReader const& reader) {
                serve_post(route, req, res, reader);
            });
    }
}

// The checks every request passes before a handler may run: who is asking, which route,
// and for a route with a body its media type. True when `res` holds the final answer.
bool ApiServer::answer_early(httplib::Request const& req, httplib::Response& res)
{
    if (!host_allowed(header(req, "Host"), m_port, req.version == "HTTP/1.0")) {
        refuse_empty(req, res, 403);
        return true;
    }
    if (auto origin = header(req, "Origin")) {
        if (!origin_allowed(*origin)) {
            refuse_empty(req, res, 403);
            return true;
        }
        replace_header(res, "access-control-allow-origin", std::string(*origin));
    }
    auto match = find_api_route(build_api_router(), req.path, req.method);
    if (req.method == "OPTIONS") {
        refuse_empty(req, res, 200); // answered here, before any body was read
        replace_header(res, "access-control-allow-methods", "*");
        replace_header(res, "access-control-allow-headers", "*");
        if (match.path_known)
            replace_header(res, "allow", match.allow);
        return true;
    }
    if (!match.route) {
        refuse_empty(req, res, match.path_known ? 405 : 404);
        if (match.path_known)
            replace_header(res, "allow", match.allow);
        return true;
    }
    if (!match.route->takes_body)
        return false;
    if (!req.has_header("Content-Type") || !is_json_content_type(req.get_header_value("Content-Type"))) {
        refuse(req, res, unsupported_media_type());
        return true;
    }
    return false;
}

HandlerResponse ApiServer::pre_route(httplib::Request const& req, httplib::Response& res)
{
    // Replies go out as written, never compressed: an event must reach the client whole
    // the moment it is sent.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    if (answer_early(req, res))
        return HandlerResponse::Handled;
    auto match = find_api_route(build_api_router(), req.path, req.method);
    if (match.route->takes_body && announced_length_exceeds_limit(req)) {
        refuse(req, res, body_too_long());
        return HandlerResponse::Handled;
    }
    if (match.route->takes_body)
        return HandlerResponse::Unhandled; // the body is read next, then serve_post runs
    run_route(*match.route, {}, res);
    // A route without a body leaves any body unread.
    if (request_has_body(req))
        end_connection(res);
    return HandlerResponse::Handled;
}

void ApiServer::serve_post(ApiRoute const& route, httplib::Request const& req, httplib::Response& res,
    httplib::ContentReader const& reader)
{
    std::string body;
    if (request_has_body(req)) {
        // Past the limit the rest is read and dropped (so that the client, still sending,
        // gets the answer), up to a bound after which the connection is given up.
        bool too_long = false;
        size_t dropped = 0;
        bool read = reader([&](char const* data, size_t length) {
            if (too_long || !route.takes_body || body.size() + length > API_BODY_LIMIT) {
                too_long = too_long || route.takes_body;
                dropped += length;
                return !too_long || dropped <= API_DRAIN_LIMIT;
            }
            body.append(data, length);
            return true;
        });
        if (too_long || !read) {
            refuse(req, res, too_long ? body_too_long() : body_unreadable("error reading a body from connection"));
            return;
        }
    }
    run_route(route, route.takes_body ? std::move(body) : std::string(), res);
}

void ApiServer::run_route(ApiRoute const& route, std::string body, httplib::Response& res)
{
    RouteContext context { m_state, std::move(body), [this](std::function<void()> job) { m_tasks.spawn(std::move(job)); } };
    write_outcome(route.handler(context), res);
}

bool ApiServer::serve()
{
    return m_server.listen_after_bind();
}

void ApiServer::start()
{
    m_thread = std::thread([this] { serve(); });
    while (!m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ApiServer::stop()
{
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
    m_tasks.wait_idle();
}

void start_api_server(std::shared_ptr<AppState> state, uint16_t port)
{
    auto server = ApiServer::bind(std::move(state), port);
    if (!server) {
        log_warn("Failed to bind Manager API on port " + std::to_string(port) + " (" + server.error()
            + "). CLI/extension clients won't connect.");
        return;
    }
    log_info("Manager API server listening on http://127.0.0.1:" + std::to_string(port));
    if (!(*server)->serve())
        log_error("Manager API server error: the listening socket failed");
}

void run_api_server_thread(std::shared_ptr<AppState> state)
{
    uint16_t port = 0;
    {
        std::shared_lock lock(state->config_mutex);
        port = state->shared_config.manager.api_port;
    }
    start_api_server(std::move(state), port);
}

void start_api_thread(std::shared_ptr<AppState> state)
{
    try {
        std::thread(run_api_server_thread, std::move(state)).detach();
    } catch (std::system_error const& e) {
        std::fprintf(stderr, "Failed to start the Manager API thread: %s\n", e.what());
        std::exit(1);
    }
}

}
