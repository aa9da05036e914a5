/*
 * Carries events from the application handle to the connected pages. The handle's emit calls
 * publish, which formats the event once and queues a copy for each current subscriber; each
 * connection then draws from its own queue through next(). The hub's mutex is taken before a
 * subscriber's, and next() takes only the latter, so a waiting page does not hold up the hub.
 */
#include "event_hub.hpp"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

namespace tavrel::ui_host {

std::optional<std::string> EventHub::Subscriber::next(int wait_ms)
{
    std::unique_lock lock(m_mutex);
    // Closing ends the wait early, but frames still queued are handed out first, one per call.
    m_ready.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return m_closed || !m_frames.empty(); });
    if (m_frames.empty())
        return std::nullopt;
    auto frame = std::move(m_frames.front());
    m_frames.pop_front();
    return frame;
}

std::shared_ptr<EventHub::Subscriber> EventHub::subscribe()
{
    auto subscriber = std::make_shared<Subscriber>();
    std::lock_guard lock(m_mutex);
    // A subscriber receives only what is published from here on; earlier events are not replayed.
    m_subscribers.push_back(subscriber);
    return subscriber;
}

void EventHub::unsubscribe(std::shared_ptr<Subscriber> const& subscriber)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_subscribers, subscriber);
}

void EventHub::publish(std::string const& event, nlohmann::ordered_json const& payload)
{
    nlohmann::ordered_json message = { { "event", event }, { "payload", payload } };
    // dump() without indentation escapes line breaks inside strings, so the message stays on one
    // data line and the blank line ends the frame.
    std::string frame = "data: " + message.dump() + "\n\n";
    std::lock_guard lock(m_mutex);
    for (auto const& subscriber : m_subscribers) {
        std::lock_guard inner(subscriber->m_mutex);
        subscriber->m_frames.push_back(frame);
        subscriber->m_ready.notify_one();
    }
}

void EventHub::close()
{
    std::lock_guard lock(m_mutex);
    for (auto const& subscriber : m_subscribers) {
        std::lock_guard inner(subscriber->m_mutex);
        subscriber->m_closed = true;
        subscriber->m_ready.notify_one();
    }
}

HostAppHandle::HostAppHandle(EventHub& hub, std::function<void(int)> on_exit)
    : m_hub(hub)
    , m_on_exit(std::move(on_exit))
{
}

void HostAppHandle::emit(std::string const& event, nlohmann::ordered_json const& payload)
{
    m_hub.publish(event, payload);
}

void HostAppHandle::exit(int status)
{
    m_on_exit(status);
}

void HostAppHandle::restart()
{
    // Nothing is started again here: a restart request ends the host with status 0.
    m_on_exit(0);
}

}
