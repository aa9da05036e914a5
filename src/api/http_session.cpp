#include "api/http_session.hpp"

#include "api/json_body.hpp"
#include "util/cancel_flag.hpp"
#include "util/log.hpp"
#include "util/thread_body.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>

#include <cstdio>

namespace tavrel {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

namespace {

// How many bytes one read asks for.
constexpr size_t READ_CHUNK = 16 * 1024;
// A closing connection drops at most this much of what still arrives.
constexpr size_t DRAIN_LIMIT = 4 * 1024 * 1024;

enum class Framing { Length, Chunked, UntilClose };

// The status line and headers of a reply. Every reply is HTTP/1.1; a client of HTTP/1.0
// is told of a kept connection, one of HTTP/1.1 of a closed one.
std::string format_head(unsigned request_version, int status, HttpReply const& reply, Framing framing, size_t length,
    bool keep_alive)
{
    auto reason = http::obsolete_reason(http::int_to_status(unsigned(status)));
    std::string head = "HTTP/1.1 " + std::to_string(status) + " ";
    head.append(reason.data(), reason.size());
    head += "\r\n";
    for (auto const& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    if (framing == Framing::Length)
        head += "Content-Length: " + std::to_string(length) + "\r\n";
    else if (framing == Framing::Chunked)
        head += "Transfer-Encoding: chunked\r\n";
    if (!keep_alive)
        head += "Connection: close\r\n";
    else if (request_version == 10)
        head += "Connection: keep-alive\r\n";
    return head + "\r\n";
}

}

ServerCore::ServerCore(std::shared_ptr<AppState> state_, ApiServerOptions options_)
    : state(std::move(state_))
    , options(options_)
    , handlers(options_.max_handler_threads)
    , streams(options_.max_streams)
{
}

template<typename Buffers, typename Next>
void HttpSession::write_then(Buffers const& buffers, Next next)
{
    keep_deadline(Clock::now() + m_core.options.io_timeout);
    net::async_write(m_socket, buffers, [self = shared_from_this(), next](beast::error_code ec, size_t) {
        self->keep_deadline(Clock::time_point::max());
        // Closed meanwhile (the client's hang-up was seen after this write had ended):
        // nothing goes on.
        if (ec || !self->m_socket.is_open())
            return self->close_now();
        next(*self);
    });
}

HttpSession::HttpSession(net::ip::tcp::socket socket, ServerCore& core)
    : m_socket(std::move(socket))
    , m_core(core)
    , m_buffer(core.options.header_limit + READ_CHUNK)
    , m_deadline_timer(m_socket.get_executor())
    , m_body_timer(m_socket.get_executor())
{
}

HttpSession::~HttpSession()
{
    if (m_channel)
        m_channel->close_receiver();
    if (m_cancel)
        m_cancel->cancel();
    std::lock_guard lock(m_core.sessions_mutex);
    m_core.sessions.erase(this);
}

void HttpSession::start()
{
    {
        std::lock_guard lock(m_core.sessions_mutex);
        m_core.sessions.emplace(this, weak_from_this());
    }
    m_count = std::make_shared<OpenCount>(m_core.open);
    next_request();
}

void HttpSession::refuse()
{
    {
        std::lock_guard lock(m_core.sessions_mutex);
        m_core.sessions.emplace(this, weak_from_this());
    }
    write_reply(empty_reply(503), false);
}

void HttpSession::abort()
{
    close_now();
}

void HttpSession::next_request()
{
    m_parser.emplace();
    prepare_for_head(*m_parser, m_core.options.header_limit);
    m_plan = {};
    m_head_begun = false;
    // A kept connection may idle between requests; once a request begins, its head has
    // the header time-out to arrive. A connection's first head is due from its accept.
    m_waiting_first_byte = m_served_one && m_buffer.size() == 0;
    m_deadline = Clock::now() + (m_waiting_first_byte ? m_core.options.idle_timeout : m_core.options.header_timeout);
    parse_head();
}

void HttpSession::read_more(Clock::time_point deadline, Step next)
{
    auto space = m_buffer.max_size() - m_buffer.size();
    if (space == 0) {
        // A head never fills the buffer (the parser refuses it at the header limit first);
        // a chunk's size line, extensions or trailer can.
        if (m_reading_body)
            return refuse_body("a chunk's framing is longer than the server takes");
        return close_now();
    }
    keep_deadline(deadline);
    m_socket.async_read_some(m_buffer.prepare(std::min(space, READ_CHUNK)),
        [self = shared_from_this(), next](beast::error_code ec, size_t n) {
            self->keep_deadline(Clock::time_point::max());
            if (ec && self->m_body_late)
                return self->refuse_body("the body did not arrive in time");
            // A client that half-closes before its body's end still reads the reply.
            if (ec == net::error::eof && self->m_reading_body)
                return self->refuse_body("the connection ended before the body did");
            if (ec)
                return self->close_now();
            self->m_buffer.commit(n);
            if (self->m_waiting_first_byte) {
                self->m_waiting_first_byte = false;
                self->m_deadline = Clock::now() + self->m_core.options.header_timeout;
            }
            ((*self).*next)();
        });
}

void HttpSession::parse_head()
{
    if (!m_head_begun)
        m_head_begun = skip_empty_lines();
    if (m_head_begun && m_buffer.size() > 0) {
        beast::error_code ec;
        auto used = m_parser->put(m_buffer.data(), ec);
        m_buffer.consume(used);
        if (ec && ec != http::error::need_more)
            return refuse_framing(ec);
        if (m_parser->is_header_done())
            return on_head();
    }
    read_more(m_deadline, &HttpSession::parse_head);
}

// Empty lines before a request line are no request (RFC 9112, section 2.2): they are
// dropped, CRLF or a bare LF. True once the buffer begins with something else.
bool HttpSession::skip_empty_lines()
{
    while (m_buffer.size() > 0) {
        auto const* bytes = static_cast<char const*>(m_buffer.data().data());
        if (bytes[0] == '\n') {
            m_buffer.consume(1);
            continue;
        }
        if (bytes[0] != '\r')
            return true;
        if (m_buffer.size() < 2)
            return false;
        if (bytes[1] != '\n')
            return true; // the parser refuses it
        m_buffer.consume(2);
    }
    return false;
}

void HttpSession::on_head()
{
    auto const& head = m_parser->get().base();
    m_version = head.version();
    m_keep_alive = m_parser->keep_alive();
    auto framing = framing_of(*m_parser);
    m_plan = plan_request(head, framing, m_core.port);
    if (m_plan.answer)
        return write_reply(std::move(*m_plan.answer), false);
    if (!m_plan.read_body) {
        // A body sent to a route without one stays unread, so the connection ends with
        // the reply.
        if (framing.announced())
            m_keep_alive = false;
        return run_handler({});
    }
    prepare_for_body(*m_parser);
    start_body_deadline();
    if (!m_plan.send_continue)
        return parse_body();
    m_head_text = "HTTP/1.1 100 Continue\r\n\r\n";
    write_then(net::buffer(m_head_text), [](HttpSession& self) { self.parse_body(); });
}

void HttpSession::start_body_deadline()
{
    m_reading_body = true;
    m_body_late = false;
    m_body_timer.expires_after(m_core.options.body_timeout);
    m_body_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (ec || !self->m_reading_body)
            return;
        self->m_body_late = true;
        beast::error_code ignored;
        self->m_socket.cancel(ignored);
    });
}

void HttpSession::parse_body()
{
    while (!m_parser->is_done() && m_buffer.size() > 0) {
        beast::error_code ec;
        auto used = m_parser->put(m_buffer.data(), ec);
        m_buffer.consume(used);
        if (ec == http::error::need_more)
            break;
        if (ec == http::error::body_limit) {
            end_body_wait();
            return write_reply(reply_of(body_too_long()), false);
        }
        if (ec)
            return refuse_body(ec.message());
    }
    if (m_parser->is_done()) {
        end_body_wait();
        return run_handler(std::move(m_parser->get().body()));
    }
    // The body's timer ends the wait; the stream's own expiry only backs it up.
    read_more(Clock::now() + m_core.options.body_timeout + m_core.options.io_timeout, &HttpSession::parse_body);
}

void HttpSession::end_body_wait()
{
    m_reading_body = false;
    m_body_late = false;
    m_body_timer.cancel();
}

void HttpSession::refuse_body(std::string_view cause)
{
    end_body_wait();
    write_reply(reply_of(body_unreadable(cause)), false);
}

// The handler's outcome; none when it failed inside, which abandons the request.
std::optional<RouteOutcome> HttpSession::call_handler(ApiRoute const& route, RouteContext& context)
{
    try {
        return route.handler(context);
    } catch (std::exception const& e) {
        log_error(std::string("Manager API handler failed: ") + e.what());
        context.then = nullptr;
        return std::nullopt;
    }
}

void HttpSession::run_handler(std::string body)
{
    auto const& route = *m_plan.route;
    if (route.runs == HandlerRuns::OnStreamWorker)
        return run_on_stream_worker(route, std::move(body));
    if (route.runs == HandlerRuns::OnConnection) {
        RouteContext context { m_core.state, std::move(body), nullptr, nullptr };
        return send_outcome(call_handler(route, context));
    }
    m_core.handlers.enqueue([self = shared_from_this(), &route, body = std::move(body)]() mutable {
        RouteContext context { self->m_core.state, std::move(body), nullptr, nullptr };
        auto outcome = self->call_handler(route, context);
        net::post(self->m_socket.get_executor(),
            [self, outcome = std::move(outcome)]() mutable { self->send_outcome(std::move(outcome)); });
    });
}

// The worker hands the outcome to the connection's loop and goes on with the handler's
// work (the event stream's task) itself, holding the connection's count until it ends.
void HttpSession::run_on_stream_worker(ApiRoute const& route, std::string body)
{
    auto cancel = std::make_shared<CancelFlag>();
    auto job = [self = shared_from_this(), &route, body = std::move(body), count = m_count, cancel]() mutable {
        RouteContext context { self->m_core.state, std::move(body), std::move(cancel), nullptr };
        auto outcome = self->call_handler(route, context);
        auto loop = self->m_socket.get_executor();
        net::post(loop, [self = std::move(self), outcome = std::move(outcome)]() mutable {
            self->send_outcome(std::move(outcome));
        });
        if (context.then)
            run_thread_body("A Manager API chat", context.then);
        context = {};
        count.reset();
    };
    auto taken = m_core.streams.try_enqueue(std::move(job), "a Manager API chat");
    if (!taken || !*taken) {
        std::string reason = taken ? "Too many chats at once: " + std::to_string(m_core.options.max_streams)
                + " are being answered. Try again when one has ended."
                                   : taken.error().text();
        return write_reply(reply_of(Rejection { 503, std::move(reason) }), true);
    }
    m_cancel = std::move(cancel);
    watch_client();
}

void HttpSession::watch_client()
{
    m_watching = true;
    m_socket.async_wait(net::ip::tcp::socket::wait_read,
        [self = shared_from_this(), round = ++m_watch_round](beast::error_code ec) {
            if (round != self->m_watch_round || !self->m_watching)
                return;
            self->m_watching = false;
            // Cancelled by a late write's deadline, not by the watch's end: the write's
            // own failure ends the connection, if it does.
            if (ec == net::error::operation_aborted)
                return self->watch_client();
            if (ec)
                return self->close_now();
            self->take_waiting_bytes();
        });
}

void HttpSession::take_waiting_bytes()
{
    beast::error_code ec;
    if (!m_socket.non_blocking())
        m_socket.non_blocking(true, ec);
    while (!ec) {
        auto space = m_buffer.max_size() - m_buffer.size();
        if (space == 0)
            return; // full: what comes later waits in the socket, and a hang-up is seen by a write
        auto n = m_socket.read_some(m_buffer.prepare(std::min(space, READ_CHUNK)), ec);
        m_buffer.commit(n);
    }
    if (ec == net::error::would_block || ec == net::error::try_again)
        return watch_client();
    close_now(); // the end, or an error: the client has gone
}

void HttpSession::stop_watching()
{
    if (!m_watching)
        return;
    m_watching = false;
    ++m_watch_round;
    beast::error_code ignored;
    m_socket.cancel(ignored);
}

// No outcome: the connection closes without a reply.
void HttpSession::send_outcome(std::optional<RouteOutcome> outcome)
{
    if (!m_socket.is_open()) {
        // The client went while the handler ran.
        if (outcome)
            if (auto* stream = std::get_if<EventStreamReply>(&*outcome))
                stream->channel->close_receiver();
        return;
    }
    if (!outcome)
        return close_now();
    if (auto* stream = std::get_if<EventStreamReply>(&*outcome))
        return start_stream(std::move(stream->channel));
    bool refused = std::holds_alternative<Rejection>(*outcome);
    write_reply(reply_of(std::move(*outcome)), !refused);
}

void HttpSession::write_reply(HttpReply reply, bool keep_alive)
{
    add_common_headers(reply, m_plan.allow_origin);
    keep_alive = keep_alive && m_keep_alive && !m_core.stopping;
    m_head_text = format_head(m_version, reply.status, reply, Framing::Length, reply.body.size(), keep_alive);
    m_body_text = m_plan.head ? std::string() : std::move(reply.body);
    m_buffers = { net::buffer(m_head_text), net::buffer(m_body_text) };
    write_then(m_buffers, [keep_alive](HttpSession& self) { self.after_reply(keep_alive); });
}

void HttpSession::start_stream(std::shared_ptr<EventChannel> channel)
{
    m_channel = std::move(channel);
    // HTTP/1.0 has no chunks: the stream's end is the connection's end.
    m_stream_chunked = m_version == 11;
    m_stream_keep_alive = m_stream_chunked && m_keep_alive && !m_core.stopping;
    HttpReply head { 200, { { "Content-Type", "text/event-stream" }, { "cache-control", "no-cache" } }, {} };
    add_common_headers(head, m_plan.allow_origin);
    m_head_text = format_head(m_version, 200, head, m_stream_chunked ? Framing::Chunked : Framing::UntilClose, 0,
        m_stream_keep_alive);
    write_then(net::buffer(m_head_text), [](HttpSession& self) { self.pump_stream(); });
}

// Writes whatever events are ready as one chunk, the moment they are ready, and waits
// without a thread for the next ones.
void HttpSession::pump_stream()
{
    if (!m_channel)
        return; // the connection was closed before this wake-up ran
    m_events.clear();
    auto executor = m_socket.get_executor();
    auto taken = m_channel->take_ready(m_events,
        [self = shared_from_this(), executor] { net::post(executor, [self] { self->pump_stream(); }); });
    if (taken == EventChannel::Take::Waiting)
        return;
    if (taken == EventChannel::Take::Ended) {
        m_channel.reset();
        if (!m_stream_chunked)
            return close_gracefully();
        m_head_text = "0\r\n\r\n";
        return write_then(net::buffer(m_head_text),
            [](HttpSession& self) { self.after_reply(self.m_stream_keep_alive); });
    }
    m_buffers.clear();
    size_t total = 0;
    for (auto const& event : m_events)
        total += event.size();
    if (m_stream_chunked) {
        char size_line[32];
        int n = std::snprintf(size_line, sizeof(size_line), "%zx\r\n", total);
        m_chunk_size.assign(size_line, size_t(n));
        m_buffers.push_back(net::buffer(m_chunk_size));
    }
    for (auto const& event : m_events)
        m_buffers.push_back(net::buffer(event));
    if (m_stream_chunked)
        m_buffers.push_back(net::buffer("\r\n", 2));
    write_then(m_buffers, [](HttpSession& self) { self.pump_stream(); });
}

void HttpSession::after_reply(bool keep_alive)
{
    stop_watching();
    m_cancel.reset();
    if (!keep_alive || m_core.stopping)
        return close_gracefully();
    m_served_one = true;
    next_request();
}

void HttpSession::refuse_framing(beast::error_code ec)
{
    write_reply(empty_reply(ec == http::error::header_limit ? 431 : 400), false);
}

// The reply is out: the sending side ends, so the client sees the whole reply and then
// the end; bytes that still arrive are dropped unread as requests, for a short while,
// so that closing with them unread does not reset the connection under the reply.
void HttpSession::close_gracefully()
{
    stop_watching();
    beast::error_code ignored;
    m_socket.shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    m_buffer.clear();
    m_parser.reset();
    m_deadline = Clock::now() + m_core.options.linger;
    m_drained = 0;
    drain();
}

void HttpSession::drain()
{
    m_buffer.clear();
    keep_deadline(m_deadline);
    m_socket.async_read_some(m_buffer.prepare(READ_CHUNK), [self = shared_from_this()](beast::error_code ec, size_t n) {
        self->keep_deadline(Clock::time_point::max());
        self->m_drained += n;
        if (ec || self->m_drained > DRAIN_LIMIT)
            return self->close_now();
        self->drain();
    });
}

void HttpSession::close_now()
{
    end_body_wait();
    m_watching = false;
    if (m_channel) {
        m_channel->close_receiver();
        m_channel.reset();
    }
    if (m_cancel)
        m_cancel->cancel();
    m_deadline_timer.cancel();
    m_timer_due = Clock::time_point::max();
    beast::error_code ignored;
    m_socket.close(ignored);
}

// The timer is armed again only for a deadline earlier than the one it waits for: a later
// one is looked at when the timer fires, so a connection's reads and writes, each with a
// deadline a little later than the last, arm it about once per time-out.
void HttpSession::keep_deadline(Clock::time_point deadline)
{
    m_io_deadline = deadline;
    if (deadline >= m_timer_due)
        return;
    m_timer_due = deadline;
    m_deadline_timer.expires_at(deadline);
    m_deadline_timer.async_wait([weak = weak_from_this()](beast::error_code ec) {
        auto self = weak.lock();
        if (ec || !self)
            return;
        self->m_timer_due = Clock::time_point::max();
        if (self->m_io_deadline == Clock::time_point::max())
            return;
        if (Clock::now() < self->m_io_deadline)
            return self->keep_deadline(self->m_io_deadline);
        // Late: the read or write under way ends with an error, which closes the connection.
        beast::error_code ignored;
        self->m_socket.cancel(ignored);
    });
}

}
