#pragma once

#include "errors/app_error.hpp"

#include <deque>
#include <functional>
#include <mutex>

namespace tavrel {

// Runs jobs one at a time, in the order they were posted, on a thread that the spawner
// starts when the first job arrives and that ends once no job is waiting. Posting never
// runs a job on the caller's thread and never waits for one. When the spawner cannot start
// the thread, every job then waiting is refused (its `refused` is called with the reason)
// and none runs.
class CallQueue {
public:
    using Refusal = std::function<void(AppError const&)>;
    // Starts `drain` on a thread of its own, or calls the refusal (at once) when it cannot.
    using Spawn = std::function<void(std::function<void()> drain, Refusal const&)>;

    explicit CallQueue(Spawn spawn);
    CallQueue(CallQueue const&) = delete;
    CallQueue& operator=(CallQueue const&) = delete;

    void post(std::function<void()> job, Refusal refused = {});

private:
    struct Job {
        std::function<void()> run;
        Refusal refused;
    };

    void drain();
    void refuse_waiting(AppError const&);

    Spawn const m_spawn;
    std::mutex m_mutex;
    std::deque<Job> m_jobs;
    bool m_draining = false;
};

}
