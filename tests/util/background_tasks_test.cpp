/*
 * Exercises background jobs through spawn and the two waits: jobs that run, a job for which no
 * thread can be started, and a job that throws. The thread starter can be replaced through the
 * constructor, which lets the refusal be tested without exhausting the system's threads.
 */
#include "util/background_tasks.hpp"

#include "util/log.hpp"

#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

// Sets its flag when destroyed, after a pause: a waiter that returns while the captured
// state is still being torn down finds the flag unset.
struct SlowToRelease {
    std::atomic<bool>& released;
    ~SlowToRelease()
    {
        std::this_thread::sleep_for(50ms);
        released = true;
    }
};

// Takes the place of the thread starter and throws std::system_error, as std::thread does when the
// system has no thread to give.
void no_thread(std::function<void()>)
{
    throw std::system_error(EAGAIN, std::generic_category());
}

}

TEST(BackgroundTasks, CapturedStateIsReleasedBeforeTheWaitReturns)
{
    for (bool idle_for : { false, true }) {
        std::atomic<bool> released { false };
        BackgroundTasks tasks;
        auto state = std::make_shared<SlowToRelease>(SlowToRelease { released });
        // Moved into the job, so the test keeps no reference of its own to the object.
        tasks.spawn([state = std::move(state)] {}, {});
        if (idle_for)
            EXPECT_TRUE(tasks.wait_idle_for(30s));
        else
            tasks.wait_idle();
        EXPECT_TRUE(released) << (idle_for ? "wait_idle_for" : "wait_idle");
    }
}

TEST(BackgroundTasks, WithoutAThreadTheJobNeverRunsAndTheRefusalSaysWhy)
{
    BackgroundTasks tasks(no_thread);
    bool ran = false;
    std::optional<AppError> refused;
    tasks.spawn([&] { ran = true; }, [&](AppError const& error) { refused = error; });
    EXPECT_FALSE(ran) << "never on the caller's thread";
    // No wait comes before this check, so the refusal must be delivered before spawn returns.
    // ASSERT stops the test here, as the next line dereferences the value.
    ASSERT_TRUE(refused);
    // The wording and the number 11 are those of EAGAIN on Linux.
    EXPECT_EQ(refused->text(),
        "No thread could be started for a background job: Resource temporarily unavailable (os error 11)");
    // A limit of zero leaves no time for a job to finish, so this holds only if none is counted.
    EXPECT_TRUE(tasks.wait_idle_for(0ms)) << "a refused job is not counted as running";
}

TEST(BackgroundTasks, AThrowingJobIsLoggedAndCountsAsFinished)
{
    test::TempHome home;
    open_log_file(home.path() / "tavrel.log");
    {
        BackgroundTasks tasks;
        tasks.spawn([] { throw std::runtime_error("out of luck"); }, {});
        EXPECT_TRUE(tasks.wait_idle_for(30s));
    }
    // The log is closed before it is read back.
    close_log_file();
    EXPECT_NE(test::read_file(home.path() / "tavrel.log")
                  .find("[ERROR] A background job ended by a failure: out of luck"),
        std::string::npos);
}
