/*
 * One mutex orders cancelling against leaving a wake-up: a cancel either finds the wake-up in
 * place or makes set_wake() refuse it.
 */
#include "util/cancel_flag.hpp"

namespace tavrel {

void CancelFlag::cancel()
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled.exchange(true, std::memory_order_acq_rel))
        return;
    // Called under the mutex, so clear_wake() waits for it; a wake-up must not call this flag's
    // locking methods.
    if (m_wake)
        m_wake();
}

bool CancelFlag::set_wake(std::function<void()> wake)
{
    std::lock_guard lock(m_mutex);
    if (cancelled())
        return false;
    m_wake = std::move(wake);
    return true;
}

void CancelFlag::clear_wake()
{
    std::lock_guard lock(m_mutex);
    m_wake = nullptr;
}

}
