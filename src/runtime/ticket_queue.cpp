/*
 * Serves turns one at a time by counting: a ticket's turn comes when m_serving reaches it. Each
 * enter needs a leave, and each join_or_enter that gives null needs a leave_shared, or later
 * tickets wait for ever. All waits share one condition variable, hence notify_all.
 */
#include "runtime/ticket_queue.hpp"

namespace tavrel {

uint64_t TicketQueue::take_locked(bool supersedes)
{
    uint64_t ticket = m_next_ticket++;
    if (supersedes) {
        // With ticket 5, tickets 0 to 4 are overtaken and 5 is not.
        m_superseded_below = ticket;
        m_cv.notify_all(); // wakes the waits of the tickets it overtakes
    }
    return ticket;
}

uint64_t TicketQueue::enter(bool supersedes)
{
    std::unique_lock lock(m_mutex);
    uint64_t ticket = take_locked(supersedes);
    // Overtaking does not jump the queue: earlier tickets must still leave first.
    m_cv.wait(lock, [&] { return m_serving == ticket; });
    return ticket;
}

void TicketQueue::leave()
{
    std::lock_guard lock(m_mutex);
    ++m_serving;
    m_cv.notify_all();
}

std::shared_ptr<TicketQueue::Shared> TicketQueue::join_or_enter(std::shared_ptr<Shared> const& mine)
{
    std::unique_lock lock(m_mutex);
    if (m_shared && !superseded_locked(m_shared->ticket)) {
        // This copy keeps the outcome alive after leave_shared resets m_shared.
        auto other = m_shared;
        ++m_joining;
        m_cv.wait(lock, [&] { return other->done; });
        --m_joining;
        return other;
    }
    mine->ticket = take_locked(false);
    m_shared = mine;
    m_cv.wait(lock, [&] { return m_serving == mine->ticket; });
    return nullptr;
}

void TicketQueue::leave_shared(std::shared_ptr<Shared> const& mine)
{
    std::lock_guard lock(m_mutex);
    mine->done = true;
    // A newer shared turn may have replaced an overtaken one, and must stay joinable.
    if (m_shared == mine)
        m_shared.reset();
    ++m_serving;
    m_cv.notify_all();
}

bool TicketQueue::superseded_locked(uint64_t ticket) const
{
    return m_closed || ticket < m_superseded_below;
}

bool TicketQueue::superseded(uint64_t ticket) const
{
    std::lock_guard lock(m_mutex);
    return superseded_locked(ticket);
}

bool TicketQueue::pause(uint64_t ticket, std::chrono::milliseconds length)
{
    std::unique_lock lock(m_mutex);
    return !m_cv.wait_for(lock, length, [&] { return superseded_locked(ticket); });
}

bool TicketQueue::closes_within(std::chrono::milliseconds length)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, length, [&] { return m_closed; });
}

size_t TicketQueue::joining() const
{
    std::lock_guard lock(m_mutex);
    return m_joining;
}

void TicketQueue::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_cv.notify_all();
}

}
