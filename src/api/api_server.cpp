#include "api/api_server.hpp"

#include "api/http_session.hpp"
#include "errors/app_error.hpp"
#include "state/app_state.hpp"
#include "util/log.hpp"
#include "util/processors.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

namespace tavrel {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Accepts taken in one go when the listening socket is ready.
constexpr int ACCEPT_BURST = 16;

// A connection that went away before it was accepted is no failure of ours.
bool gone_before_accept(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED || err == ECONNRESET
        || err == ECONNREFUSED || err == EPROTO;
}

// Descriptors kept for everything but the connections: the database, logs, the runtime's
// pipes, outgoing requests.
constexpr rlim_t DESCRIPTOR_RESERVE = 512;

// Room for every connection the server may hold, if the system's hard limit allows.
void raise_descriptor_limit(size_t connections)
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    rlim_t wanted = rlim_t(connections) + DESCRIPTOR_RESERVE;
    if (limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

// The connections served at once: `wanted`, or fewer when the descriptor limit leaves no
// room for them beside the reserve (a fifth of the limit when it is that small), so that
// one past the cap is answered 503 instead of waiting for a descriptor.
size_t connection_cap(size_t wanted)
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    rlim_t room = limit.rlim_cur > DESCRIPTOR_RESERVE ? limit.rlim_cur - DESCRIPTOR_RESERVE : 0;
    room = std::max<rlim_t>(room, limit.rlim_cur / 5);
    return std::min<size_t>(wanted, std::max<rlim_t>(room, 1));
}

}

// Each I/O thread runs an event loop of its own, and a connection stays on the loop it was
// given at its accept: its reads, writes, timers and short handlers never wake another
// thread. The listening socket is on the first loop.
struct ApiServer::Impl {
    Impl(std::shared_ptr<AppState> state, ApiServerOptions options)
        : core(std::move(state), options)
        , loops(make_loops(io_threads()))
        , acceptor(*loops.front())
        , retry_timer(*loops.front())
    {
    }

    size_t io_threads() const
    {
        if (core.options.io_threads)
            return core.options.io_threads;
        return std::max(1u, usable_processor_count());
    }

    static std::vector<std::unique_ptr<net::io_context>> make_loops(size_t count)
    {
        std::vector<std::unique_ptr<net::io_context>> made;
        for (size_t i = 0; i < count; ++i)
            made.push_back(std::make_unique<net::io_context>(1));
        return made;
    }

    void accept_next();
    void accept_ready();
    int accept_one();
    // After a failed accept: logged, and accepting resumes after the retry wait.
    void retry_later(std::string const& failure);
    void serve_connection(int fd);
    void run_io(net::io_context&);

    // Declared first, destroyed last: the sessions the event loops still hold reach it.
    ServerCore core;
    std::vector<std::unique_ptr<net::io_context>> loops;
    tcp::acceptor acceptor;
    net::steady_timer retry_timer;
    size_t next_loop = 0; // the loop the next connection goes to (the acceptor's loop only)
    std::atomic<size_t> accept_failures { 0 };

    std::mutex mutex;
    std::condition_variable changed;
    bool serving = false;
    bool stopped = false;
    std::thread thread; // start()'s
};

void ApiServer::Impl::accept_next()
{
    acceptor.async_wait(tcp::acceptor::wait_read, [this](boost::system::error_code ec) {
        if (core.stopping || ec == net::error::operation_aborted)
            return;
        if (ec)
            return retry_later(ec.message());
        accept_ready();
    });
}

// Accepts what is waiting; a connection that went away meanwhile is skipped.
void ApiServer::Impl::accept_ready()
{
    for (int i = 0; i < ACCEPT_BURST; ++i) {
        int fd = accept_one();
        if (fd >= 0) {
            serve_connection(fd);
            continue;
        }
        int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK)
            break;
        if (gone_before_accept(err))
            continue;
        return retry_later(os_error_text(err));
    }
    accept_next();
}

int ApiServer::Impl::accept_one()
{
    int listening = acceptor.native_handle();
    if (core.options.accept_for_testing)
        return core.options.accept_for_testing(listening);
    return ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

void ApiServer::Impl::retry_later(std::string const& failure)
{
    ++accept_failures;
    log_error("Manager API: accepting a connection failed: " + failure);
    retry_timer.expires_after(core.options.accept_retry);
    retry_timer.async_wait([this](boost::system::error_code ec) {
        if (!ec && !core.stopping)
            accept_next();
    });
}

void ApiServer::Impl::serve_connection(int fd)
{
    auto& loop = *loops[next_loop++ % loops.size()];
    tcp::socket socket(loop);
    boost::system::error_code ec;
    socket.assign(tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    auto session = std::make_shared<HttpSession>(std::move(socket), core);
    bool refused = core.open >= core.options.max_connections;
    net::post(loop, [session, refused] { refused ? session->refuse() : session->start(); });
}

void ApiServer::Impl::run_io(net::io_context& loop)
{
    while (!loop.stopped()) {
        try {
            loop.run();
        } catch (std::exception const& e) {
            log_error(std::string("Manager API server error: ") + e.what());
        }
    }
}

ApiServer::ApiServer(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

ApiServer::~ApiServer()
{
    stop();
}

tl::expected<std::unique_ptr<ApiServer>, std::string> ApiServer::bind(std::shared_ptr<AppState> state, uint16_t port,
    ApiServerOptions options)
{
    auto impl = std::make_unique<Impl>(std::move(state), options);
    // Close-on-exec, so that no child process (llama-server) keeps the port.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return tl::unexpected(os_error_text(errno));
    boost::system::error_code ec;
    impl->acceptor.assign(tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return tl::unexpected(os_error_text(ec.value()));
    }
    // It may take over a port left in TIME_WAIT, but never shares one with a live
    // listener (no SO_REUSEPORT).
    impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    impl->acceptor.bind(tcp::endpoint(net::ip::address_v4::loopback(), port), ec);
    if (!ec)
        impl->acceptor.listen(SOMAXCONN, ec);
    if (ec)
        return tl::unexpected(os_error_text(ec.value()));
    impl->core.port = impl->acceptor.local_endpoint().port();
    raise_descriptor_limit(options.max_connections);
    impl->core.options.max_connections = connection_cap(options.max_connections);
    return std::unique_ptr<ApiServer>(new ApiServer(std::move(impl)));
}

uint16_t ApiServer::port() const
{
    return m_impl->core.port;
}

size_t ApiServer::open_connections() const
{
    return m_impl->core.open;
}

size_t ApiServer::accept_failures() const
{
    return m_impl->accept_failures;
}

bool ApiServer::serve()
{
    auto& impl = *m_impl;
    {
        std::lock_guard lock(impl.mutex);
        if (impl.stopped)
            return true;
        impl.serving = true;
    }
    impl.changed.notify_all();
    // A loop with no connection yet still waits for one.
    std::vector<net::executor_work_guard<net::io_context::executor_type>> kept;
    for (auto& loop : impl.loops)
        kept.push_back(net::make_work_guard(*loop));
    net::post(*impl.loops.front(), [&impl] { impl.accept_next(); });
    std::vector<std::thread> others;
    for (size_t i = 1; i < impl.loops.size(); ++i)
        others.emplace_back([&impl, i] { impl.run_io(*impl.loops[i]); });
    impl.run_io(*impl.loops.front());
    for (auto& thread : others)
        thread.join();
    {
        std::lock_guard lock(impl.mutex);
        impl.serving = false;
    }
    impl.changed.notify_all();
    return true;
}

void ApiServer::start()
{
    auto& impl = *m_impl;
    impl.thread = std::thread([this] { serve(); });
    std::unique_lock lock(impl.mutex);
    impl.changed.wait(lock, [&] { return impl.serving || impl.stopped; });
}

void ApiServer::stop()
{
    auto& impl = *m_impl;
    {
        std::unique_lock lock(impl.mutex);
        if (impl.stopped) {
            impl.changed.wait(lock, [&] { return !impl.serving; });
            return;
        }
        impl.stopped = true;
    }
    impl.core.stopping = true;
    for (auto& loop : impl.loops)
        loop->stop();
    {
        std::unique_lock lock(impl.mutex);
        impl.changed.wait(lock, [&] { return !impl.serving; });
    }
    if (impl.thread.joinable())
        impl.thread.join();

    // No I/O thread runs any more: the connections can be closed from here.
    boost::system::error_code ignored;
    impl.acceptor.close(ignored);
    impl.retry_timer.cancel();
    std::vector<std::shared_ptr<HttpSession>> open;
    {
        std::lock_guard lock(impl.core.sessions_mutex);
        for (auto& [session, weak] : impl.core.sessions)
            if (auto held = weak.lock())
                open.push_back(std::move(held));
    }
    for (auto& session : open)
        session->abort();
    open.clear();
    impl.core.handlers.shutdown();
    impl.core.streams.shutdown();
}

ApiThread::ApiThread(std::shared_ptr<AppState> state)
    : m_thread([this, state = std::move(state)]() mutable { run(std::move(state)); })
{
}

ApiThread::~ApiThread()
{
    stop();
}

void ApiThread::run(std::shared_ptr<AppState> state)
{
    uint16_t port = state->config.read([](Config const& config) { return config.manager.api_port; });
    auto server = ApiServer::bind(std::move(state), port);
    if (!server) {
        log_to_file_only(LogLevel::Warn,
            "Failed to bind Manager API on port " + std::to_string(port) + " (" + server.error()
                + "). CLI/extension clients won't connect.");
        announce("Manager API: not serving: port " + std::to_string(port) + " cannot be bound (" + server.error()
            + "), so command-line and editor clients cannot connect");
        return;
    }
    ApiServer* serving = server->get();
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        m_server = std::move(*server);
    }
    log_info("Manager API server listening on http://127.0.0.1:" + std::to_string(port));
    announce("Manager API: http://127.0.0.1:" + std::to_string(port));
    if (!serving->serve())
        log_error("Manager API server error: the listening socket failed");
    m_done = true;
}

void ApiThread::stop()
{
    ApiServer* server = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        server = m_server.get();
    }
    // A stop that comes before the server has begun to listen is lost: repeat it until
    // serving has ended.
    while (server && !m_done) {
        server->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    m_server.reset();
}

std::unique_ptr<ApiThread> start_api_thread(std::shared_ptr<AppState> state)
{
    try {
        return std::make_unique<ApiThread>(std::move(state));
    } catch (std::system_error const& e) {
        std::fprintf(stderr, "Failed to start the Manager API thread: %s\n", e.what());
        std::exit(1);
    }
}

}
