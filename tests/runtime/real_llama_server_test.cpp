// Runs against a real llama-server when one is on PATH; skipped otherwise. With
// TAVREL_TEST_GGUF naming a model file the server must become ready on it; without, it is
// given a file that is not a model and must fail to start and leave no process behind.

#include "runtime_fixture.hpp"

#include "db/query.hpp"
#include "runtime/process_spawn.hpp"
#include "runtime/runtime_supervisor.hpp"

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

std::optional<std::string> llama_server_on_path()
{
    auto run = run_captured("which", { "llama-server" });
    if (!run || run->exit_code != 0 || run->output.empty())
        return std::nullopt;
    return run->output.substr(0, run->output.find('\n'));
}

class RealLlamaServer : public test::RuntimeFixture { };

}

TEST_F(RealLlamaServer, StartsAndStopsOrFailsCleanly)
{
    auto program = llama_server_on_path();
    if (!program)
        GTEST_SKIP() << "no llama-server on PATH";
    set_binary(*program);
    install_model("real");
    char const* model = std::getenv("TAVREL_TEST_GGUF");
    if (model) {
        auto updated = state->db->with([&](Connection& c) {
            return c.execute("UPDATE installed_models SET local_path = ?1 WHERE id = 'real'", std::string(model));
        });
        ASSERT_TRUE(updated);
    }
    set_active("real");
    StartOptions options;
    options.waits = test::quick_runtime_waits();
    options.waits.attempt_interval = 500ms;
    options.waits.ready_attempts = 240;
    auto result = state->runtime().start(options);
    if (model) {
        ASSERT_EQ(result.outcome, StartOutcome::Ready);
        EXPECT_TRUE(test::process_alive(result.pid));
    } else {
        EXPECT_EQ(result.outcome, StartOutcome::NotReady);
        EXPECT_EQ(status().error, "Runtime failed to become ready within 30 seconds");
    }
    state->runtime().stop();
    EXPECT_TRUE(test::process_gone(result.pid));
}
