// The runtime commands against the real llama-server of the pinned llama.cpp build, on tiny
// models of random weights: start, status, stop, a switch, a file that is no model, and a
// server killed while it streams (what it had sent is kept, and the next send says why
// nothing answers).

#include "runtime_fixture.hpp"

#include "support/command_call.hpp"
#include "support/real_runtime.hpp"

#include <signal.h>

#include <future>

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

class RealLlamaServer : public test::RuntimeFixture {
protected:
    RealLlamaServer()
        : RuntimeFixture(test::real_llama_server_path(), test::real_runtime_waits())
    {
    }

    void install(std::string const& id, uint32_t seed = 1) { test::install_tiny_model(*state, id, seed); }
};

}

TEST_F(RealLlamaServer, StartsReadyServesItsModelAndStops)
{
    install("tiny");
    set_active("tiny");
    auto started = call("start_runtime");
    ASSERT_EQ(started.kind, Reply::Kind::Ok) << test::error_message_of(started);
    EXPECT_EQ(started.value["status"], "running");
    EXPECT_EQ(started.value["activeModelId"], "tiny");
    uint32_t pid = started.value["pid"].get<uint32_t>();
    EXPECT_TRUE(test::process_alive(pid));
    EXPECT_NE(served_model().find("tiny.gguf"), std::string::npos) << served_model();
    // A later query must repeat the start's answer field for field, pid and startedAt included.
    EXPECT_EQ(call("get_runtime_status").value, started.value);

    auto stopped = call("stop_runtime");
    ASSERT_EQ(stopped.kind, Reply::Kind::Ok) << test::error_message_of(stopped);
    EXPECT_EQ(stopped.value["status"], "stopped");
    EXPECT_TRUE(test::process_gone(pid));
    // The port is polled, not checked once, so a short delay before it is free does not fail the
    // test.
    EXPECT_TRUE(test::wait_until([&] { return test::nothing_listens(port); }));
}

TEST_F(RealLlamaServer, SwitchesFromOneModelToTheOther)
{
    install("first", 1);
    install("second", 2);
    set_active("first");
    auto started = call("start_runtime");
    ASSERT_EQ(started.kind, Reply::Kind::Ok) << test::error_message_of(started);
    uint32_t first_pid = started.value["pid"].get<uint32_t>();

    auto switched = call("switch_model", { { "modelId", "second" } });
    ASSERT_EQ(switched.kind, Reply::Kind::Ok) << test::error_message_of(switched);
    // The old pid is kept from the first start because the status names only the new process after
    // the switch.
    EXPECT_TRUE(test::process_gone(first_pid));
    auto now = status();
    EXPECT_EQ(now.status, RuntimeState::Running);
    EXPECT_EQ(now.active_model_id, "second");
    ASSERT_TRUE(now.pid);
    EXPECT_TRUE(test::process_alive(*now.pid));
    EXPECT_NE(served_model().find("second.gguf"), std::string::npos) << served_model();
    // set_active changes only the configuration in memory, so this id can have reached the file
    // only through the switch command.
    EXPECT_EQ(config_file()["activeModelId"], "second");
}

TEST_F(RealLlamaServer, AFileThatIsNoModelFailsToStartAndLeavesNothingRunning)
{
    install_model("broken"); // four bytes, "GGUF"
    set_active("broken");
    auto started = call("start_runtime");
    EXPECT_EQ(started.kind, Reply::Kind::Error);
    auto now = status();
    EXPECT_EQ(now.status, RuntimeState::Error);
    ASSERT_TRUE(now.error);
    EXPECT_NE(now.error->find("llama-server exited with status"), std::string::npos) << *now.error;
    EXPECT_FALSE(slot_pid());
    EXPECT_TRUE(test::nothing_listens(port));

    // The error says how the server ended and what it said last, as runtime.log holds it.
    auto message = started.value["message"].get<std::string>();
    // The message is expected to end in "(<status error>; the end of runtime.log: <lines>)".
    // Building the first part from the status error also proves that the reply and the status give
    // the same cause.
    std::string const exit_part = "(" + *now.error + "; the end of runtime.log: ";
    auto at = message.find(exit_part);
    ASSERT_NE(at, std::string::npos) << message;
    ASSERT_TRUE(message.ends_with(")")) << message;
    // The length leaves out the closing parenthesis: with a message of 100 characters, at = 10 and
    // an exit part of 40, the text starts at 50 and takes 100 - 1 - 10 - 40 = 49 characters.
    auto said = message.substr(at + exit_part.size(), message.size() - 1 - at - exit_part.size());
    auto log = test::read_file(state->data_paths.logs_dir / "runtime.log");
    // Splits on " | " and looks for each piece in the log by itself, since the log has line breaks
    // where the message has bars. For "a | b" the pieces start at 0 and 4, and from = 8 ends the
    // loop. The min turns npos into the end of the text, and <= lets an empty text through once so
    // that the check for an empty line fails on it.
    for (size_t from = 0; from <= said.size();) {
        auto to = std::min(said.find(" | ", from), said.size());
        auto line = said.substr(from, to - from);
        EXPECT_FALSE(line.empty()) << message;
        EXPECT_NE(log.find(line), std::string::npos) << line;
        from = to + 3;
    }
}

TEST_F(RealLlamaServer, AServerKilledWhileItStreamsIsReportedAndEmitted)
{
    install("tiny");
    set_active("tiny");
    auto started = call("start_runtime");
    ASSERT_EQ(started.kind, Reply::Kind::Ok) << test::error_message_of(started);
    uint32_t pid = started.value["pid"].get<uint32_t>();

    // The call blocks until the whole reply is done, so it runs on its own thread while this one
    // waits for a token and kills the server.
    auto reply = std::async(std::launch::async, [&] {
        return call("send_chat_message", { { "message", "Tell me a long story" }, { "modelId", "tiny" } });
    });
    // Killing before the first token would leave no partial reply to keep. If this assertion
    // fails, the future's destructor still waits for the call to end, so the captured references
    // stay valid.
    ASSERT_TRUE(test::wait_until([&] { return !app->payloads("chat-token").empty(); }, 60s)) << "no token came";
    kill(pid_t(pid), SIGKILL);

    auto sent = reply.get();
    EXPECT_EQ(sent.kind, Reply::Kind::Error) << "a reply cut off by the server's death is no success";
    // It says why, as a send after the death does, however soon the broken stream was seen.
    EXPECT_TRUE(test::error_message_of(sent).ends_with(
        " The runtime's last error: llama-server was killed by signal 9 (SIGKILL)"))
        << test::error_message_of(sent);
    EXPECT_TRUE(test::process_gone(pid));
    // The status is polled because the reply may come back before the server's death has been
    // recorded.
    ASSERT_TRUE(test::wait_until([&] { return status().status == RuntimeState::Error; }));
    EXPECT_EQ(status().error, "llama-server was killed by signal 9 (SIGKILL)");
    auto changes = app->payloads("runtime_status_changed");
    ASSERT_FALSE(changes.empty());
    // The comparison is on the full text, so a pid or port left in the error event would fail it.
    EXPECT_EQ(changes.back().dump(),
        R"json({"error":"llama-server was killed by signal 9 (SIGKILL)","modelId":"tiny","status":"error"})json");

    // What the page was shown of the reply stays in the conversation.
    auto conversations = call("get_conversations");
    ASSERT_EQ(conversations.value.size(), 1u) << conversations.value;
    auto id = conversations.value[0]["id"];
    auto stored = call("get_conversation", { { "conversationId", id } });
    // One message from the user and one from the assistant: the cut-off reply is stored as a
    // message of its own, not dropped.
    ASSERT_EQ(stored.value["messages"].size(), 2u) << stored.value;
    EXPECT_EQ(stored.value["messages"][1]["role"], "assistant");
    // The last chat-token event holds the reply as far as it was shown, so the stored text must be
    // neither shorter nor longer than that.
    EXPECT_EQ(stored.value["messages"][1]["content"], app->payloads("chat-token").back()["fullContent"]);
    // The next send says why nothing answers.
    auto again = call("send_chat_message", { { "message", "Again" }, { "modelId", "tiny" }, { "conversationId", id } });
    EXPECT_EQ(test::error_message_of(again),
        "Runtime error: Runtime is not running. Please start the runtime first. The runtime's last error: "
        "llama-server was killed by signal 9 (SIGKILL)");
}
