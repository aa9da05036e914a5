/*
 * Tests a queue that lets one caller at a time have its turn, in order of arrival. A turn begins
 * when enter or join_or_enter grants it and must be ended by leave or leave_shared, or the callers
 * behind it wait on. Later arrivals can overtake a ticket, which cuts its pauses short, and
 * closing the queue overtakes them all. Most tests hold a turn on the main thread while a second
 * thread queues up behind it.
 */
#include "runtime/ticket_queue.hpp"

#include "support/waiting.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

// Records steps from several threads in the order they happen. The tests read the list without the
// lock, but only after joining the other thread.
struct Steps {
    std::mutex mutex;
    std::vector<std::string> seen;
    void add(std::string step)
    {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(step));
    }
};

// Carries a result from the holder of a shared turn to those who join it. The holder fills it in
// before leave_shared.
struct Outcome : TicketQueue::Shared {
    std::string text;
};

}

TEST(TicketQueue, TurnsComeInArrivalOrder)
{
    TicketQueue queue;
    Steps steps;
    auto first = queue.enter(false);
    std::thread second([&] {
        auto ticket = queue.enter(false);
        steps.add("second in, ticket " + std::to_string(ticket));
        queue.leave();
    });
    // Noted while the turn is still held. After leave() the second thread could record its step
    // first.
    steps.add("first leaves, ticket " + std::to_string(first));
    queue.leave();
    second.join();
    EXPECT_EQ(steps.seen, (std::vector<std::string> { "first leaves, ticket 0", "second in, ticket 1" }));
}

TEST(TicketQueue, ASupersedingTicketCutsEarlierPausesShortAndWaitsItsTurn)
{
    TicketQueue queue;
    Steps steps;
    auto first = queue.enter(false);
    std::thread later([&] {
        auto ticket = queue.enter(true);
        steps.add("the superseding ticket's turn");
        EXPECT_FALSE(queue.superseded(ticket));
        queue.leave();
    });
    // A pause of an hour can return promptly only if it is cut short. It does not matter whether
    // the other thread enters before or during the pause.
    EXPECT_FALSE(queue.pause(first, 1h)) << "the pause ends when overtaken";
    EXPECT_TRUE(queue.superseded(first));
    steps.add("the first leaves");
    queue.leave();
    later.join();
    EXPECT_EQ(steps.seen, (std::vector<std::string> { "the first leaves", "the superseding ticket's turn" }));
    // By now both earlier turns are over, so this enter gets its turn at once and the new ticket
    // pauses for its full time.
    EXPECT_TRUE(queue.pause(queue.enter(false), 1ms)) << "a ticket nothing overtook pauses in full";
    queue.leave();
}

TEST(TicketQueue, ClosingOvertakesEveryTicketTakenOrToCome)
{
    TicketQueue queue;
    auto before = queue.enter(false);
    EXPECT_FALSE(queue.closes_within(1ms));
    std::thread closer([&] { queue.close(); });
    EXPECT_FALSE(queue.pause(before, 1h));
    closer.join();
    // Returns at once although an hour is allowed, because the queue is already closed.
    EXPECT_TRUE(queue.closes_within(1h));
    queue.leave();
    // A closed queue still grants turns, so this call does not hang, but the ticket counts as
    // overtaken from the start.
    auto after = queue.enter(false);
    EXPECT_TRUE(queue.superseded(after));
    queue.leave();
}

TEST(TicketQueue, ALaterArrivalJoinsTheSharedTurnUnderWayUnlessItWasOvertaken)
{
    TicketQueue queue;
    auto mine = std::make_shared<Outcome>();
    ASSERT_EQ(queue.join_or_enter(mine), nullptr) << "nothing under way: the turn is mine";
    std::shared_ptr<TicketQueue::Shared> joined;
    std::thread joiner([&] { joined = queue.join_or_enter(std::make_shared<Outcome>()); });
    // The turn must not end before the other thread has joined; arriving later, it would be given
    // a turn of its own and a null result.
    ASSERT_TRUE(test::wait_until([&] { return queue.joining() == 1; }));
    mine->text = "started";
    queue.leave_shared(mine);
    joiner.join();
    ASSERT_EQ(joined, mine);
    EXPECT_EQ(static_cast<Outcome&>(*joined).text, "started");

    // A shared turn that a stop overtook is not joined: the next start takes its own turn.
    auto overtaken = std::make_shared<Outcome>();
    ASSERT_EQ(queue.join_or_enter(overtaken), nullptr);
    std::thread stop([&] {
        queue.enter(true);
        queue.leave();
    });
    // The stop has to take its ticket before the next start arrives, or that start would join the
    // turn still under way.
    ASSERT_TRUE(test::wait_until([&] { return queue.superseded(overtaken->ticket); }));
    auto own = std::make_shared<Outcome>();
    // Starts out non-null, so the null expected below can only come from the call.
    std::shared_ptr<TicketQueue::Shared> found = overtaken;
    std::thread next([&] {
        found = queue.join_or_enter(own);
        queue.leave_shared(own);
    });
    queue.leave_shared(overtaken);
    stop.join();
    next.join();
    EXPECT_EQ(found, nullptr) << "it took a turn of its own";
    // The stop's ticket is the one right after the overtaken one, so a larger number shows that
    // this start queued behind the stop.
    EXPECT_GT(own->ticket, overtaken->ticket + 1) << "after the stop's";
}
