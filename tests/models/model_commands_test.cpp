/*
 * Sends model commands by name with JSON arguments and checks what comes back: the kind of reply,
 * its JSON or text, and the log line a failed installation leaves. The helper hands each command
 * the fixture's state and its recording app handle. Each test case builds its own fixture, so
 * replies, rows and log files do not carry over from one to the next.
 */
#include "model_fixture.hpp"
#include "support/command_call.hpp"
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tavrel;

namespace {

Reply call(test::ModelFixture& f, std::string name, nlohmann::ordered_json args)
{
    // The handle is lent, not owned. f.app is a member of the fixture, so the deleter must do
    // nothing; the default one would delete an object that new never made.
    return test::call_command(f.state, std::move(name), std::move(args),
        std::shared_ptr<AppHandle>(&f.app, [](AppHandle*) {}));
}

}

TEST(ModelCommands, RepliesCarryTheRecordsAndNull)
{
    test::ModelFixture f;
    // Without a cloud the list holds just the built-in models, which fixes the count and the last
    // id.
    f.cloud.stop();
    auto models = call(f, "list_models", nlohmann::ordered_json::object());
    ASSERT_EQ(models.kind, Reply::Kind::Ok);
    ASSERT_EQ(models.value.size(), 3u);
    EXPECT_EQ(models.value[0].begin().key(), "id");
    EXPECT_EQ(models.value[2]["id"], "qwen2.5-coder-3b");

    auto profile = call(f, "get_hardware_profile", nullptr);
    ASSERT_EQ(profile.kind, Reply::Kind::Ok);
    EXPECT_EQ(profile.value.begin().key(), "ramGb");
    auto report = call(f, "run_diagnostics", nullptr);
    ASSERT_EQ(report.kind, Reply::Kind::Ok);
    EXPECT_EQ(report.value["components"].size(), 4u);

    auto updated = call(f, "update_model", { { "modelId", "phi-3-mini" } });
    ASSERT_EQ(updated.kind, Reply::Kind::Ok);
    EXPECT_TRUE(updated.value.is_null());
}

TEST(ModelCommands, ErrorsAndRejections)
{
    test::ModelFixture f;
    // A missing argument gives Rejected with plain text, while a command that ran and failed gives
    // Error with a code and a message in JSON.
    auto missing = call(f, "install_model", nlohmann::ordered_json::object());
    EXPECT_EQ(missing.kind, Reply::Kind::Rejected);
    EXPECT_NE(missing.text.find("modelId"), std::string::npos) << missing.text;

    auto unknown = call(f, "uninstall_model", { { "modelId", "nope" } });
    ASSERT_EQ(unknown.kind, Reply::Kind::Error);
    EXPECT_EQ(unknown.value.dump(), R"({"code":"MODEL_NOT_FOUND","message":"Model not found: nope"})");
}

TEST(ModelCommands, AFailedInstallationIsAWarningOfOneLine)
{
    // The second id is not in the registry, so it fails too; its line break must be logged as a
    // backslash and an n, or the warning would span two lines.
    struct Case {
        std::string id;
        std::string logged;
    } const cases[] = {
        { "m", "[WARN] Installing model \"m\" failed: Network error: Download returned status 404 Not Found\n" },
        { "a\nb", "[WARN] Installing model \"a\\nb\" failed: " },
    };
    for (auto const& c : cases) {
        test::ModelFixture f;
        f.cloud.reply(R"([{"id":"m","name":"M","version":"1","downloadUrl":")" + f.host.url("/missing") + R"("}])");
        auto log = f.home.path() / "tavrel.log";
        open_log_file(log);
        auto reply = call(f, "install_model", { { "modelId", c.id } });
        // Closed before the file is read and before the next case opens its own log.
        close_log_file();
        EXPECT_EQ(reply.kind, Reply::Kind::Error) << c.logged;
        std::string text = test::read_file(log);
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}
