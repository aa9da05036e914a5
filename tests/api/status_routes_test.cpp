/*
 * Drives the JSON read routes and the model switch over HTTP and compares the replies with exact
 * bytes or parsed fields. Tests set the program's state behind the routes by SQL, by the
 * configuration in memory, by a testing override of the runtime status and by a clock they can
 * move, then ask again through the same server. The failure cases also read the configuration file
 * back, because memory and file must agree. The last test runs reads beside two blocked threads,
 * and there the order of release, join and assertion matters.
 */
#include "api_fixture.hpp"
#include "runtime/runtime_supervisor.hpp"

#include "config/config.hpp"
#include "config/config_file.hpp"
#include "db/subscription_records.hpp"
#include "support/waiting.hpp"
#include "util/build_info.hpp"

#include <atomic>
#include <filesystem>
#include <thread>

using namespace tavrel;
using namespace tavrel::test;

namespace {

struct StatusRoutesTest : ApiFixture {
    // The content type is compared whole, so an added charset parameter would fail every test that
    // reads through here.
    std::string body(std::string const& path)
    {
        auto reply = get(path);
        EXPECT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->get_header_value("Content-Type"), "application/json");
        return reply->body;
    }

    // Takes a day as YYYY-MM-DD and sets the clock one second past its midnight in UTC:
    // "2026-12-16" gives 2026-12-16 00:00:01. timegm reads the fields as UTC, so the time zone of
    // the machine cannot move a test into another day or month.
    void set_clock(std::string const& day)
    {
        // Zeroed first, because strptime fills in only what its format names.
        std::tm tm {};
        strptime((day + " 00:00:01").c_str(), "%Y-%m-%d %H:%M:%S", &tm);
        auto at = std::chrono::system_clock::from_time_t(timegm(&tm));
        time.set(at);
    }
};

}

TEST_F(StatusRoutesTest, FreshProgramStatusByteForByte)
{
    // Compared as text and not as parsed JSON, to fix the order of the keys and to show that
    // missing values are written as null instead of being left out.
    EXPECT_EQ(body("/v1/status"),
        R"({"runtime":{"status":"stopped","port":null,"activeModelId":null,"pid":null},)"
        R"("subscription":{"tier":"free","messagesUsed":0,"messagesLimit":50},"activeModel":null,"version":")"
            + std::string(program_version()) + R"("})");
}

TEST_F(StatusRoutesTest, StatusShowsRuntimeConfigurationAndCachedPlan)
{
    // The runtime holds "old" while the configuration says "new", so the reply shows that
    // activeModelId comes from the runtime and activeModel from the configuration.
    state->runtime().overwrite_status_for_testing(
        { RuntimeState::Running, 4242u, uint16_t(11435), "old", "t", std::nullopt });
    set_active("new");
    sql("INSERT INTO subscription_cache (user_id, plan_id, plan_name, tier, status, max_messages_per_month) "
        "VALUES ('local', 'pro', 'Pro', 'pro', 'active', 5000)");
    EXPECT_EQ(body("/v1/status"),
        R"({"runtime":{"status":"running","port":11435,"activeModelId":"old","pid":4242},)"
        R"("subscription":{"tier":"pro","messagesUsed":0,"messagesLimit":5000},"activeModel":"new","version":")"
            + std::string(program_version()) + R"("})");
}

TEST_F(StatusRoutesTest, UsageCountsOnlyThisMonthOfLocal)
{
    // For December, 2 + 3 = 5 count. The 7 belong to November and the 100 to another user.
    sql("INSERT INTO usage_daily (user_id, date, messages_sent) VALUES "
        "('local', '2026-11-30', 7), ('local', '2026-12-01', 2), ('local', '2026-12-16', 3), "
        "('someone', '2026-12-05', 100)");
    set_clock("2026-12-16");
    auto status = nlohmann::json::parse(body("/v1/status"));
    EXPECT_EQ(status["subscription"]["messagesUsed"], 5);
    // The clock stands at 2 November and the row is dated the 30th, yet its 7 messages count: the
    // sum takes the whole calendar month, not the days up to now.
    set_clock("2026-11-02");
    status = nlohmann::json::parse(body("/v1/status"));
    EXPECT_EQ(status["subscription"]["messagesUsed"], 7);
    // A month without rows gives the number 0, not null.
    set_clock("2027-01-01");
    status = nlohmann::json::parse(body("/v1/status"));
    EXPECT_EQ(status["subscription"]["messagesUsed"], 0);
}

// The status answers from memory, and each write to the usage or the plan shows at once.
TEST_F(StatusRoutesTest, StatusShowsEachUsageAndPlanWriteAtOnce)
{
    // A parsed nlohmann::json object keeps its keys sorted, so these strings have messagesLimit
    // first although the reply itself starts with tier.
    auto subscription = [&] { return nlohmann::json::parse(body("/v1/status"))["subscription"].dump(); };
    EXPECT_EQ(subscription(), R"({"messagesLimit":50,"messagesUsed":0,"tier":"free"})");
    ASSERT_TRUE(increment_daily_usage(*state->db, state->options.clock));
    EXPECT_EQ(subscription(), R"({"messagesLimit":50,"messagesUsed":1,"tier":"free"})");
    // The new tier must show while the count stays 1 and the limit stays 50.
    ASSERT_TRUE(cache_subscription(*state->db, "pro", "Pro", "pro", "active", std::nullopt));
    EXPECT_EQ(subscription(), R"({"messagesLimit":50,"messagesUsed":1,"tier":"pro"})");
}

// Polled on one kept connection, so that one thread of the server answers each time: each
// change of the runtime or of the active model shows in the next reply.
TEST_F(StatusRoutesTest, StatusFollowsTheRuntimeAndTheActiveModel)
{
    auto polling = client();
    polling.set_keep_alive(true);
    // Returns one member of the reply as text, with sorted keys. Without a reply it returns an
    // empty string, which equals none of the expected texts, so the comparison fails without a
    // null reply being read.
    auto status = [&](char const* part) {
        auto reply = polling.Get("/v1/status");
        EXPECT_TRUE(reply && reply->status == 200);
        return reply ? nlohmann::json::parse(reply->body)[part].dump() : std::string();
    };
    auto runtime = [&] { return status("runtime"); };
    auto active = [&] { return status("activeModel"); };
    EXPECT_EQ(runtime(), R"({"activeModelId":null,"pid":null,"port":null,"status":"stopped"})");
    state->runtime().overwrite_status_for_testing(
        { RuntimeState::Running, 4242u, uint16_t(11435), "old", "t", std::nullopt });
    EXPECT_EQ(runtime(), R"({"activeModelId":"old","pid":4242,"port":11435,"status":"running"})");
    // In the error state the pid, port and model turn back to null, and the text "exited" does not
    // appear in the runtime object.
    state->runtime().overwrite_status_for_testing(
        { RuntimeState::Error, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "exited" });
    EXPECT_EQ(runtime(), R"({"activeModelId":null,"pid":null,"port":null,"status":"error"})");
    EXPECT_EQ(active(), "null");
    set_active("new");
    EXPECT_EQ(active(), R"("new")");
    set_active("other");
    EXPECT_EQ(active(), R"("other")");
}

TEST_F(StatusRoutesTest, ModelsSortedByNameWithActiveMarked)
{
    EXPECT_EQ(body("/v1/models"), "[]");
    // The size is above what 32 bits can hold, so it must pass through the database and the JSON
    // as a 64-bit number.
    install_model("b-id", "Beta", 5'000'000'000, "Q4_K_M");
    install_model("a-id", "Alpha", 10);
    // Capitals sort before small letters, giving Alpha, Beta, alpha. A sort that ignored case
    // would put this model second.
    install_model("c-id", "alpha");
    EXPECT_EQ(body("/v1/models"),
        R"([{"id":"a-id","name":"Alpha","active":false,"sizeBytes":10,"quantization":null},)"
        R"({"id":"b-id","name":"Beta","active":false,"sizeBytes":5000000000,"quantization":"Q4_K_M"},)"
        R"({"id":"c-id","name":"alpha","active":false,"sizeBytes":4,"quantization":null}])");
    set_active("b-id");
    auto models = nlohmann::json::parse(body("/v1/models"));
    EXPECT_EQ(models[1]["active"], true);
    EXPECT_EQ(models[0]["active"], false);
}

TEST_F(StatusRoutesTest, SkillsOnFreshDatabaseThenListed)
{
    // The route must answer an empty list when the table does not exist. The insert below uses the
    // table again with no CREATE of its own.
    sql("DROP TABLE IF EXISTS installed_skill_packs");
    EXPECT_EQ(body("/v1/skills"), "[]");
    // The second pack's keywords are an object and not a list: it must still be listed, with no
    // keywords. The exact comparison also shows that the system prompt stays out of the reply.
    sql("INSERT INTO installed_skill_packs (id, name, version, keywords_json, system_prompt, local_path) VALUES "
        "('py', 'Python', '1', '[\"python\",\"pip\"]', 'secret prompt', '/skills/py'), "
        "('odd', 'Odd', '1', '{\"not\":\"a list\"}', '', '/skills/odd')");
    EXPECT_EQ(body("/v1/skills"),
        R"([{"id":"py","name":"Python","keywords":["python","pip"],"localPath":"/skills/py"},)"
        R"({"id":"odd","name":"Odd","keywords":[],"localPath":"/skills/odd"}])");
}

TEST_F(StatusRoutesTest, SwitchRewritesConfigFile)
{
    install_model("m1", "One");
    auto reply = post("/v1/models/switch", R"({"modelId":"m1"})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, R"({"activeModelId":"m1","success":true})");
    EXPECT_EQ(state->config.snapshot().active_model_id, "m1");
    auto file = parse_config_json(read_file(state->data_paths.config_file));
    ASSERT_TRUE(file) << file.error().to_string();
    EXPECT_EQ(file->active_model_id, "m1");
    // The switch writes the file anew, so a setting it does not concern must come through
    // unchanged.
    EXPECT_EQ(file->runtime.port, runtime_port);
    EXPECT_EQ(nlohmann::json::parse(body("/v1/status"))["activeModel"], "m1");

    // An unknown id is reported in the body, and the model chosen before stays active.
    auto missing = post("/v1/models/switch", R"({"modelId":"nope"})");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->body, R"({"error":"Model not found","success":false})");
    EXPECT_EQ(state->config.snapshot().active_model_id, "m1");
}

TEST_F(StatusRoutesTest, FailedConfigWriteIsReportedAndChangesNothing)
{
    install_model("m1", "One");
    set_active("before");
    // Written after set_active, so that the exact bytes in the file are known for the comparison
    // at the end.
    write_file(state->data_paths.config_file, "{\"activeModelId\":\"before\"}");
    // A directory where the writer's temporary file would go: the write cannot happen.
    std::filesystem::create_directories(config_temp_path(state->data_paths.config_file) / "x");
    auto reply = post("/v1/models/switch", R"({"modelId":"m1"})");
    ASSERT_TRUE(reply);
    auto answer = nlohmann::json::parse(reply->body);
    EXPECT_EQ(answer["success"], false) << reply->body;
    EXPECT_TRUE(answer["error"].is_string() && !answer["error"].get<std::string>().empty()) << reply->body;
    // Memory must not run ahead of the file: if it changed although the write failed, the program
    // would use one model now and another after a restart.
    EXPECT_EQ(state->config.snapshot().active_model_id, "before");
    EXPECT_EQ(read_file(state->data_paths.config_file), "{\"activeModelId\":\"before\"}");
}

// The read routes wait neither for a handler thread nor for the database's write lock:
// while a runtime start holds the one handler thread and a write holds the lock, the
// status and the model list are answered.
TEST_F(StatusRoutesTest, ReadsAnswerWhileAWriteHoldsTheDatabaseAndAStartEveryHandlerThread)
{
    ApiServerOptions options;
    options.max_handler_threads = 1;
    restart_server(options);
    install_model("m1", "One");
    set_active("m1");
    Gate release;
    std::atomic<bool> starting { false };
    // The hook blocks inside the start, so the only handler thread stays taken until the gate
    // opens.
    state->options.runtime_waits.before_probe = [&] {
        starting = true;
        release.wait();
    };
    std::thread start([&] { post("/v1/runtime/start", ""); });
    bool started = wait_until([&] { return starting.load(); });
    std::atomic<bool> writing { false };
    // The flag is set inside the callback, so once it is true the writer is in its database
    // section and stays there.
    std::thread writer([&] {
        state->db->with([&](Connection&) {
            writing = true;
            release.wait();
            return 0;
        });
    });
    // Has to run before every way out of the test: both threads use locals by reference, and
    // destroying a std::thread that was not joined ends the process. The gate opens first because
    // both threads wait on it, and a join before that would never return.
    auto let_go = [&] {
        release.open();
        state->runtime().stop();
        start.join();
        writer.join();
    };
    if (!started || !wait_until([&] { return writing.load(); })) {
        let_go();
        FAIL() << "the start or the write never began";
    }
    auto status = get("/v1/status");
    auto models = get("/v1/models");
    // Read before let_go, which ends the start. The replies are also only stored here and asserted
    // later, since a failing ASSERT returns at once and would skip the joins.
    bool start_still_held = state->runtime().status().status == RuntimeState::Starting;
    let_go();
    ASSERT_TRUE(status) << "the status waited behind the start or the write";
    EXPECT_EQ(nlohmann::json::parse(status->body)["runtime"]["status"], "starting") << status->body;
    ASSERT_TRUE(models) << "the model list waited behind the start or the write";
    EXPECT_EQ(models->body, R"([{"id":"m1","name":"One","active":true,"sizeBytes":4,"quantization":null}])");
    EXPECT_TRUE(start_still_held) << "the reads were answered only after the start had ended";
}
