#include "commands/call_queue.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace tavrel;

// A queue whose thread cannot be had refuses the waiting jobs instead of running them on
// the poster's thread, and tries again with the next post.
TEST(CallQueue, WithoutAThreadWaitingJobsAreRefusedAndTheNextPostStartsAgain)
{
    bool threads_available = false;
    std::vector<std::thread> threads;
    CallQueue queue([&](std::function<void()> drain, CallQueue::Refusal const& refused) {
        if (!threads_available)
            return refused(AppError::generic("no thread"));
        threads.emplace_back(std::move(drain));
    });
    std::vector<std::string> seen;
    auto const poster = std::this_thread::get_id();
    queue.post([&] { seen.push_back(std::this_thread::get_id() == poster ? "ran here" : "ran"); },
        [&](AppError const& error) { seen.push_back("refused: " + error.text()); });
    EXPECT_EQ(seen, std::vector<std::string> { "refused: no thread" });

    threads_available = true;
    queue.post([&] { seen.push_back(std::this_thread::get_id() == poster ? "ran here" : "ran"); },
        [&](AppError const&) { seen.push_back("refused again"); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(seen, (std::vector<std::string> { "refused: no thread", "ran" }));
}
