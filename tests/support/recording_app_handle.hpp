#pragma once

#include "events/app_handle.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::test {

// Keeps every event with its name, in the order emitted, and counts restart requests.
class RecordingAppHandle final : public AppHandle {
public:
    using Event = std::pair<std::string, nlohmann::ordered_json>;

    void emit(std::string const& event, nlohmann::ordered_json const& payload) override;
    void exit(int) override { }
    void restart() override;

    std::vector<Event> events();
    // The payloads of the events of one name, in order.
    std::vector<nlohmann::ordered_json> payloads(std::string const& name);
    // Each event as "name payload", in order.
    std::vector<std::string> lines();
    int restarts();

    // Sees each event as it is emitted, on the emitting thread. Set it before anything emits.
    std::function<void(std::string const& event, nlohmann::ordered_json const& payload)> on_emit;

private:
    std::mutex m_mutex;
    std::vector<Event> m_events;
    int m_restarts = 0;
};

}
