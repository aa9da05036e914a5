/*
 * Keeps what the program emits so a test can read it back later. One mutex guards the event list
 * and the restart count, since emitting and reading may happen on different threads. The filtered
 * and formatted views both work on the copy that events() returns, so they hold no lock while they
 * run.
 */
#include "support/recording_app_handle.hpp"

namespace tavrel::test {

void RecordingAppHandle::emit(std::string const& event, nlohmann::ordered_json const& payload)
{
    // Called before the lock is taken: the mutex is not recursive, so a callback that reads
    // events() would otherwise deadlock. The current event is not in the list yet.
    if (on_emit)
        on_emit(event, payload);
    std::lock_guard lock(m_mutex);
    m_events.emplace_back(event, payload);
}

void RecordingAppHandle::restart()
{
    std::lock_guard lock(m_mutex);
    ++m_restarts;
}

std::vector<RecordingAppHandle::Event> RecordingAppHandle::events()
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<nlohmann::ordered_json> RecordingAppHandle::payloads(std::string const& name)
{
    std::vector<nlohmann::ordered_json> found;
    for (auto const& [event, payload] : events())
        if (event == name)
            found.push_back(payload);
    return found;
}

std::vector<std::string> RecordingAppHandle::lines()
{
    std::vector<std::string> out;
    for (auto const& [event, payload] : events())
        out.push_back(event + " " + payload.dump());
    return out;
}

int RecordingAppHandle::restarts()
{
    std::lock_guard lock(m_mutex);
    return m_restarts;
}

}
