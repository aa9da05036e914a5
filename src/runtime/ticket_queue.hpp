#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tavrel {

// The order of the runtime's transitions. Each takes a ticket on arrival and waits until
// the tickets before it have left; a ticket that supersedes overtakes every earlier one,
// whose waits (pause) are then cut short. Once closed, every ticket counts as overtaken.
//
// A shared turn (the starts) may be joined: while one is under way and nothing has
// overtaken it, a later arrival that would share waits for it to end and takes its outcome
// instead of a turn of its own.
class TicketQueue {
public:
    struct Shared {
        virtual ~Shared() = default;
        uint64_t ticket = 0;
        bool done = false;
    };

    TicketQueue() = default;
    TicketQueue(TicketQueue const&) = delete;
    TicketQueue& operator=(TicketQueue const&) = delete;

    // Takes a ticket and waits for its turn.
    uint64_t enter(bool supersedes);
    // Ends the turn being served; the next ticket's turn comes.
    void leave();

    // The shared turn under way, once it is done (the caller takes its outcome); or nothing,
    // after `mine` has become the shared turn and its turn has come.
    std::shared_ptr<Shared> join_or_enter(std::shared_ptr<Shared> const& mine);
    // Ends the turn of `mine` and tells those who joined it.
    void leave_shared(std::shared_ptr<Shared> const& mine);

    bool superseded(uint64_t ticket) const;
    // Waits for `length`; false when the ticket was overtaken (or the queue closed) first.
    bool pause(uint64_t ticket, std::chrono::milliseconds length);
    // Waits up to `length` for the queue to close; true when it did.
    bool closes_within(std::chrono::milliseconds length);

    // Every ticket, taken or to come, counts as overtaken.
    void close();

    // Tests: how many arrivals wait for the shared turn under way.
    size_t joining() const;

private:
    uint64_t take_locked(bool supersedes);
    bool superseded_locked(uint64_t ticket) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    uint64_t m_next_ticket = 0;
    uint64_t m_serving = 0;
    uint64_t m_superseded_below = 0; // tickets under this were overtaken
    bool m_closed = false;
    std::shared_ptr<Shared> m_shared;
    size_t m_joining = 0;
};

}
