#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace tavrel {

// A bounded first-in first-out queue of framed events between one sender (a chat task)
// and one receiver (the response body). The sender waits while the queue is full; once
// the receiver has gone every send fails at once.
class EventChannel {
public:
    explicit EventChannel(size_t capacity);

    // False when the receiver has gone (the event is dropped).
    bool send(std::string event);
    // The sender is done: the receiver gets what is queued, then the end.
    void close_sender();

    // Every event queued, in order, as one text (waiting for the first); nothing once the
    // sender is done and the queue is empty. Events that are ready go out in one write,
    // and none waits for another.
    std::optional<std::string> receive_ready();
    // The receiver is gone: queued and later events are dropped.
    void close_receiver();

private:
    size_t const m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_queue;
    bool m_sender_done = false;
    bool m_receiver_gone = false;
};

}
