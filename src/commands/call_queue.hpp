#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace tavrel {

// Runs jobs one at a time, in the order they were posted, on a thread that the spawner
// starts when the first job arrives and that ends once no job is waiting. Posting never
// runs a job on the caller's thread and never waits for one.
class CallQueue {
public:
    using Spawn = std::function<void(std::function<void()>)>;

    explicit CallQueue(Spawn spawn);
    CallQueue(CallQueue const&) = delete;
    CallQueue& operator=(CallQueue const&) = delete;

    void post(std::function<void()> job);

private:
    void drain();

    Spawn const m_spawn;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    bool m_draining = false;
};

}
