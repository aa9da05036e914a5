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

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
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

// A refusal sent before the body was read ends the connection, so that the unread body is
// never taken for the next request.
void refuse(httplib::Request const& req, httplib::Response& res, RouteOutcome outcome)
{
    write_outcome(std::move(outcome), res);
    if (request_has_body(req))
        replace_header(res, "Connection", "close");
}

void refuse_empty(httplib::Request const& req, httplib::Response& res, int status)
{
    write_empty(status, res);
    if (request_has_body(req))
        replace_header(res, "Connection", "close");
}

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
        write_empty(200, res);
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
    if (match.route->method == ApiMethod::Post)
        return HandlerResponse::Unhandled; // the body is read next, then serve_post runs
    run_route(*match.route, {}, res);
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
            write_outcome(too_long ? body_too_long() : body_unreadable("error reading a body from connection"), res);
            replace_header(res, "Connection", "close");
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
