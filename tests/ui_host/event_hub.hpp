#pragma once

#include "events/app_handle.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::ui_host {

// Fans the program's events out to every connected page as server-sent events.
class EventHub {
public:
    class Subscriber {
    public:
        // The next frame to send, or nothing when `wait_ms` passed or the hub closed.
        std::optional<std::string> next(int wait_ms);

    private:
        friend class EventHub;
        std::mutex m_mutex;
        std::condition_variable m_ready;
        std::deque<std::string> m_frames;
        bool m_closed = false;
    };

    std::shared_ptr<Subscriber> subscribe();
    void unsubscribe(std::shared_ptr<Subscriber> const&);
    void publish(std::string const& event, nlohmann::ordered_json const& payload);
    void close();

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Subscriber>> m_subscribers;
};

// The application handle of the host: events go to the hub; exit ends the host with that status.
class HostAppHandle final : public AppHandle {
public:
    HostAppHandle(EventHub& hub, std::function<void(int)> on_exit);
    void emit(std::string const& event, nlohmann::ordered_json const& payload) override;
    void exit(int status) override;
    void restart() override;

private:
    EventHub& m_hub;
    std::function<void(int)> m_on_exit;
};

}
