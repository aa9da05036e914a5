/*
 * Checks how readers, writers and guarded steps of one shared configuration exclude each other.
 * One thread is stopped at a known point by a pair of promises, a second one then tries to get in,
 * and a timed wait on its future tells whether it was blocked. The first thread has to be released
 * before the other's result is collected, or a blocked pair would hang the test.
 */
#include "config/config_file.hpp"
#include "config/live_config.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

// A change held inside its edit, where the writers' lock is held, until released.
struct HeldChange {
    LiveConfig& live;
    std::promise<void> inside, release;
    std::future<Result<void>> done;

    // Returns only once the edit is running and the new model is set on the config it was given.
    // The task captures this, so the object must stay where it is until finish() has run.
    explicit HeldChange(LiveConfig& target, std::string model)
        : live(target)
    {
        done = std::async(std::launch::async, [this, model] {
            return live.change([&](Config& config) {
                config.active_model_id = model;
                inside.set_value();
                release.get_future().wait();
            });
        });
        inside.get_future().wait();
    }
    ~HeldChange() { finish(); }
    bool finish()
    {
        // A future is no longer valid after get(), so the destructor's call after an explicit
        // finish() does nothing. Without this check the second set_value() would throw.
        if (!done.valid())
            return false;
        release.set_value();
        return bool(done.get());
    }
};

}

TEST(LiveConfig, ReadersNeverWaitForAWriteAndSeeItOnceItIsLive)
{
    test::TempHome home;
    Config initial = default_config();
    initial.active_model_id = "old";
    LiveConfig live(home.path() / "config.json", initial);
    HeldChange change(live, "new");
    auto read = std::async(std::launch::async, [&] { return live.snapshot().active_model_id; });
    // Read before the change is released. A reader that does wait is only reported, not asserted,
    // so that finish() below still runs and lets it go.
    bool answered = read.wait_for(60s) == std::future_status::ready;
    EXPECT_TRUE(answered) << "a reader waited for the writer";
    ASSERT_TRUE(change.finish());
    if (answered) {
        EXPECT_EQ(read.get(), "old") << "the change was not live before its write";
    }
    EXPECT_EQ(live.read([](Config const& config) { return config.active_model_id; }), "new");
    EXPECT_NE(test::read_file(home.path() / "config.json").find("\"activeModelId\": \"new\""), std::string::npos);
}

TEST(LiveConfig, NoChangeBeginsWhileAStepRunsUnchanged)
{
    test::TempHome home;
    LiveConfig live(home.path() / "config.json", default_config());
    std::promise<void> inside, release;
    auto step = std::async(std::launch::async, [&] {
        return live.while_unchanged([&](Config const& config) {
            inside.set_value();
            release.get_future().wait();
            return config.active_model_id;
        });
    });
    inside.get_future().wait();
    auto change = std::async(std::launch::async,
        [&] { return bool(live.change([](Config& config) { config.active_model_id = "m"; })); });
    // The step cannot end before its release, so a change that respects it must still be waiting
    // here, however slow the machine is.
    EXPECT_EQ(change.wait_for(200ms), std::future_status::timeout) << "a change ran during the step";
    release.set_value();
    EXPECT_EQ(step.get(), std::nullopt) << "the step saw the configuration before the change";
    EXPECT_TRUE(change.get());
    EXPECT_EQ(live.snapshot().active_model_id, "m");
}
