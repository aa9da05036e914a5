#include "api/event_channel.hpp"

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
    m_changed.notify_all();
    return true;
}

void EventChannel::close_sender()
{
    std::lock_guard lock(m_mutex);
    m_sender_done = true;
    m_changed.notify_all();
}

std::optional<std::string> EventChannel::receive_ready()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_sender_done || !m_queue.empty(); });
    if (m_queue.empty())
        return std::nullopt;
    std::string events;
    for (auto& event : m_queue)
        events += event;
    m_queue.clear();
    m_changed.notify_all();
    return events;
}

void EventChannel::close_receiver()
{
    std::lock_guard lock(m_mutex);
    m_receiver_gone = true;
    m_queue.clear();
    m_changed.notify_all();
}

}
