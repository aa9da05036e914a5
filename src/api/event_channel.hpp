#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace tavrel {

// A bounded first-in first-out queue of framed events between one sender (a chat task)
// and one receiver (the connection writing the response body). The sender waits while the
// queue is full; once the receiver has gone every send fails at once. The receiver never
// waits: it takes what is queued, or leaves a wake-up for the next event.
class EventChannel {
public:
    explicit EventChannel(size_t capacity);

    // False when the receiver has gone (the event is dropped).
    bool send(std::string event);
    // The sender is done: the receiver gets what is queued, then the end.
    void close_sender();

    enum class Take { Events, Waiting, Ended };
    // Moves every queued event, in order, to the end of `out` (Events). With none queued,
    // `wake` is kept and called once, on the sender's thread, as soon as an event is
    // queued or the sender is done (Waiting). Ended once the sender is done and every
    // event has been taken.
    Take take_ready(std::deque<std::string>& out, std::function<void()> wake);
    // The receiver is gone: queued and later events are dropped, a kept wake-up too.
    void close_receiver();

private:
    // Calls the kept wake-up, if any, after releasing the lock.
    void wake_receiver(std::unique_lock<std::mutex>&);

    size_t const m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_queue;
    std::function<void()> m_wake;
    bool m_sender_done = false;
    bool m_receiver_gone = false;
};

}
