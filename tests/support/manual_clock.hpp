#pragma once

#include "util/clock.hpp"

#include <atomic>
#include <memory>

namespace tavrel::test {

// A time the test sets by hand. The UtcClock it hands out reads the time last set, from any
// thread, and may outlive this object: hand it to a state, then move the time between calls.
class ManualClock {
public:
    explicit ManualClock(SystemTime start)
        : m_now(std::make_shared<std::atomic<SystemTime::rep>>(start.time_since_epoch().count()))
    {
    }

    void set(SystemTime now) { m_now->store(now.time_since_epoch().count()); }

    UtcClock clock() const
    {
        return UtcClock([now = m_now] { return SystemTime(SystemTime::duration(now->load())); });
    }

private:
    std::shared_ptr<std::atomic<SystemTime::rep>> m_now;
};

}
