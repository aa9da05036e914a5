#include "account/update_info.hpp"
#include "command_runner.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace tavrel;
using namespace std::chrono;

namespace {
struct ShortDelays {
    ShortDelays() { set_update_delays_for_testing({ milliseconds(300), milliseconds(100) }); }
    ~ShortDelays() { set_update_delays_for_testing({}); }
};

class CountingHandle : public AppHandle {
public:
    void emit(std::string const&, json const&) override { }
    void exit(int) override { }
    void restart() override { ++restarts; }
    std::atomic<int> restarts { 0 };
};
}

TEST(UpdateCommands, CheckAlwaysReportsTheRunningVersion)
{
    auto reply = test::call_command(nullptr, "check_for_update");
    ASSERT_EQ(reply.kind, Reply::Kind::Ok);
    EXPECT_EQ(reply.value.dump(),
        R"({"available":false,"currentVersion":"0.1.0","latestVersion":"0.1.0","releaseNotes":null,"downloadSize":null})");
}

TEST(UpdateCommands, DownloadAndInstallAnswerNullAfterTheirWaits)
{
    EXPECT_EQ(update_delays().download, milliseconds(2000));
    EXPECT_EQ(update_delays().install, milliseconds(500));
    ShortDelays delays;
    for (auto [name, wait] : { std::pair { "download_update", milliseconds(300) }, std::pair { "install_update", milliseconds(100) } }) {
        auto started = steady_clock::now();
        auto reply = test::call_command(nullptr, name);
        EXPECT_GE(steady_clock::now() - started, wait) << name;
        ASSERT_EQ(reply.kind, Reply::Kind::Ok) << name;
        EXPECT_TRUE(reply.value.is_null()) << name;
    }
}

TEST(UpdateCommands, OverlappingDownloadsWaitSideBySide)
{
    ShortDelays delays;
    auto started = steady_clock::now();
    auto first = std::async(std::launch::async, [] { return test::call_command(nullptr, "download_update"); });
    auto second = std::async(std::launch::async, [] { return test::call_command(nullptr, "download_update"); });
    first.get();
    second.get();
    EXPECT_LT(steady_clock::now() - started, milliseconds(580));
}

TEST(UpdateCommands, RestartGoesThroughTheApplicationHandle)
{
    auto handle = std::make_shared<CountingHandle>();
    test::call_command(nullptr, "restart_app", json::object(), handle);
    EXPECT_EQ(handle->restarts, 1);
}
