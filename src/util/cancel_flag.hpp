#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace tavrel {

// Tells work on another thread to stop at once: the one who cancels sets the flag, and the
// work, besides looking at the flag whenever it can, leaves a wake-up for a wait it is in
// (a transfer waiting for bytes), which cancel() calls.
class CancelFlag {
public:
    // Idempotent; callable from any thread. Calls the wake-up left, if any, before it returns.
    void cancel();
    bool cancelled() const { return m_cancelled.load(std::memory_order_acquire); }

    // Leaves the wake-up that a cancel() from now on calls; false (and nothing kept) when
    // the flag is set already.
    bool set_wake(std::function<void()> wake);
    // Takes the wake-up back; once this returns, no call of it is under way or to come.
    void clear_wake();

private:
    std::atomic<bool> m_cancelled { false };
    std::mutex m_mutex;
    std::function<void()> m_wake;
};

}
