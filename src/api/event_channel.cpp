/*
 * Passes events from a sender that may block to a receiver that must not. One mutex guards all
 * state; the condition variable only holds back the sender, while the receiver is resumed through
 * a one-shot callback.
 */
#include "api/event_channel.hpp"

#include <utility>

namespace tavrel {

EventChannel::EventChannel(size_t capacity)
    : m_capacity(capacity)
{
}

bool EventChannel::send(std::string event)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_receiver_gone || m_queue.size() < m_capacity; });
    if (m_receiver_gone)
        return false;
    m_queue.push_back(std::move(event));
    wake_receiver(lock);
    return true;
}

void EventChannel::close_sender()
{
    std::unique_lock lock(m_mutex);
    m_sender_done = true;
    wake_receiver(lock);
}

EventChannel::Take EventChannel::take_ready(std::deque<std::string>& out, std::function<void()> wake)
{
    std::lock_guard lock(m_mutex);
    if (m_queue.empty()) {
        // Checked only with the queue empty, so events sent before close_sender() are still
        // delivered before the end.
        if (m_sender_done)
            return Take::Ended;
        m_wake = std::move(wake);
        return Take::Waiting;
    }
    for (auto& event : m_queue)
        out.push_back(std::move(event));
    m_queue.clear();
    m_changed.notify_all();
    return Take::Events;
}

void EventChannel::close_receiver()
{
    // Declared before the lock so it is destroyed after unlocking: freeing the wake-up's captures
    // may run code that calls this channel again.
    std::function<void()> dropped;
    std::lock_guard lock(m_mutex);
    m_receiver_gone = true;
    m_queue.clear();
    dropped.swap(m_wake);
    m_changed.notify_all();
}

void EventChannel::wake_receiver(std::unique_lock<std::mutex>& lock)
{
    // Emptied before the call, so a wake-up runs at most once.
    auto wake = std::exchange(m_wake, nullptr);
    lock.unlock();
    if (wake)
        wake();
}

}
