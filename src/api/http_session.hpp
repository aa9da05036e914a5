#pragma once

#include "api/api_server.hpp"
#include "api/event_channel.hpp"
#include "api/growing_task_queue.hpp"
#include "api/request_plan.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace tavrel {

class CancelFlag;
class HttpSession;

// What every connection of one server shares.
struct ServerCore {
    ServerCore(std::shared_ptr<AppState>, ApiServerOptions);

    std::shared_ptr<AppState> state;
    ApiServerOptions options;
    uint16_t port = 0;
    std::atomic<bool> stopping { false };
    // Connections being served (refused ones not counted), each until its chat, if any,
    // has ended too.
    std::atomic<size_t> open { 0 };
    std::mutex sessions_mutex;
    std::unordered_map<HttpSession*, std::weak_ptr<HttpSession>> sessions;
    // Last, so that they are stopped first: their jobs reach what is above.
    GrowingTaskQueue handlers; // the handlers that may wait run here, never on an I/O thread
    GrowingTaskQueue streams;  // the chats: each runs its handler, then its stream, here
};

// One connection counted in ServerCore::open while anything holds it: the connection, and
// its chat, which may go on for a moment after the client has gone.
class OpenCount {
public:
    explicit OpenCount(std::atomic<size_t>& open)
        : m_open(open)
    {
        ++m_open;
    }
    ~OpenCount() { --m_open; }
    OpenCount(OpenCount const&) = delete;
    OpenCount& operator=(OpenCount const&) = delete;

private:
    std::atomic<size_t>& m_open;
};

// One connection: requests are read and answered one after the other, pipelined ones
// from what is already buffered. Every step runs on the connection's own event loop (one
// thread); a handler that may wait runs on the core's handler threads and its outcome
// comes back to the loop, one that only reads briefly runs on the loop itself. A chat runs
// on a stream worker, and while it is answered the connection watches for the client's
// hang-up, which cancels the chat's exchange with the runtime.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(boost::asio::ip::tcp::socket, ServerCore&);
    ~HttpSession();
    HttpSession(HttpSession const&) = delete;
    HttpSession& operator=(HttpSession const&) = delete;

    // Serves requests until the connection ends.
    void start();
    // The server holds as many connections as it may: a 503, then the end.
    void refuse();
    // Closes the connection at once. Only once the I/O threads have stopped.
    void abort();

private:
    using Clock = std::chrono::steady_clock;
    using Step = void (HttpSession::*)();

    void next_request();
    void parse_head();
    bool skip_empty_lines();
    void on_head();
    void start_body_deadline();
    void parse_body();
    // The body's wait is over: arrived, refused or abandoned.
    void end_body_wait();
    void refuse_body(std::string_view cause);
    void run_handler(std::string body);
    // A chat: on a stream worker, or 503 when every worker is taken.
    void run_on_stream_worker(ApiRoute const&, std::string body);
    std::optional<RouteOutcome> call_handler(ApiRoute const&, RouteContext&);
    // While a chat is answered: a read of the end or an error means the client has gone;
    // bytes it sends meanwhile (a pipelined request) are kept for after the reply, as far
    // as the buffer goes.
    void watch_client();
    void take_waiting_bytes();
    void stop_watching();
    void send_outcome(std::optional<RouteOutcome>);
    void write_reply(HttpReply, bool keep_alive);
    void start_stream(std::shared_ptr<EventChannel>);
    void pump_stream();
    void after_reply(bool keep_alive);
    void refuse_framing(boost::beast::error_code);
    void close_gracefully();
    void drain();
    void close_now();
    // Reads more bytes into the buffer before `deadline`, then runs `next`; a failed or
    // late read ends the connection, a body past its deadline is refused.
    void read_more(Clock::time_point deadline, Step next);
    // The read or write that is about to begin must end by `deadline` (max: none is under
    // way); one that has not is cancelled, which ends the connection.
    void keep_deadline(Clock::time_point deadline);
    // Writes `buffers` (which must live until then), then runs `next(self)`; a failed or
    // stalled write ends the connection.
    template<typename Buffers, typename Next>
    void write_then(Buffers const& buffers, Next next);

    boost::asio::ip::tcp::socket m_socket;
    ServerCore& m_core;
    boost::beast::flat_buffer m_buffer;
    std::optional<RequestParser> m_parser;
    RequestPlan m_plan;
    unsigned m_version = 11;
    bool m_keep_alive = false;
    std::shared_ptr<OpenCount> m_count;
    std::shared_ptr<CancelFlag> m_cancel; // the chat's exchange with the runtime
    bool m_watching = false;
    unsigned m_watch_round = 0;
    bool m_served_one = false;         // a request was answered: an empty buffer is an idle connection
    bool m_waiting_first_byte = false; // an idle kept connection: the next head's wait begins at its first byte
    bool m_head_begun = false;         // the empty lines before the request line are behind
    Clock::time_point m_deadline;
    // One timer per connection for every read and write: the deadline of the one under way,
    // and the moment the timer waits for (max: it waits for none).
    boost::asio::steady_timer m_deadline_timer;
    Clock::time_point m_io_deadline = Clock::time_point::max();
    Clock::time_point m_timer_due = Clock::time_point::max();
    // The body's deadline: when it passes, the body's read is cancelled and refused.
    boost::asio::steady_timer m_body_timer;
    bool m_reading_body = false;
    bool m_body_late = false;

    // Writing: the reply's head and body, or an event stream's framing and events.
    std::string m_head_text;
    std::string m_body_text;
    std::shared_ptr<EventChannel> m_channel;
    bool m_stream_chunked = false;
    bool m_stream_keep_alive = false;
    std::deque<std::string> m_events;
    std::string m_chunk_size;
    std::vector<boost::asio::const_buffer> m_buffers;
    size_t m_drained = 0;
};

}
