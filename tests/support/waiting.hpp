#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tavrel::test {

// Polls the condition until it holds (true) or the limit has passed (false). The limit
// only matters when something is wrong: two busy cores may make a step many times slower.
inline bool wait_until(std::function<bool()> const& condition,
    std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A door a stand-in's handler waits at until the test opens it, so that "still busy" is a
// state the test holds rather than a time it hopes is long enough. Declare it before the
// server whose handlers wait at it, and open it before that server stops.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

    // True once the gate is open; false when the limit passed first.
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

}
