/*
 * Exercises the rewriting of a prompt by the runtime, from the trimming of the input to the tidied
 * answer or the error. Most tests call enhance_prompt directly against a FakeLlama whose switches
 * fix the answer or the status. Time-outs use an in-process server instead, whose handlers wait at
 * a gate the test opens. The last test goes through the command, with the runtime's port taken
 * from the configuration.
 */
#include "chat/prompt_enhancement.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_home.hpp"
#include "support/waiting.hpp"

#include "chat_fixture.hpp"
#include "fake_llama.hpp"

#include <nlohmann/json.hpp>

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

RuntimeAddress at(uint16_t port)
{
    return { "127.0.0.1", port };
}

// Takes json rather than a string so that the content can also be null or a number.
std::string reply_with(json content)
{
    return json { { "choices", { { { "message", { { "role", "assistant" }, { "content", content } } } } } } }.dump();
}

}

TEST(EnhancePrompt, SendsTheTrimmedPromptAndCleansTheAnswer)
{
    test::TempHome home;
    auto record = home.path() / "requests.jsonl";
    FakeLlama fake(FakeLlama::Switches {
        { "FAKE_LLAMA_REPLY",
            "<think>\nA parser, then.\n</think>\nSure, here is a clearer prompt:\n**Task:** Write   a parser" },
        { "FAKE_LLAMA_RECORD_FILE", record.string() } });
    // The answer loses its reasoning block, the preamble line and the "**Task:**" marker, and the
    // run of three spaces becomes one. The prompt is trimmed before it is sent, which the recorded
    // request shows.
    auto result = enhance_prompt(at(fake.port()), "  parse it \n", "qwen-7b");
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, "Write a parser");
    auto sent = test::read_file(record);
    // The expected body is parsed and dumped again to match the record's key order and spacing.
    // Comparing the whole file also proves that exactly one request was sent.
    EXPECT_EQ(sent, json::parse(enhance_request_body("parse it", "qwen-7b")).dump() + "\n");
}

TEST(EnhancePrompt, RefusesEmptyAndShortPrompts)
{
    struct Case {
        std::string prompt;
        std::string error; // empty: sent
    };
    auto too_short = "Prompt is too short to enhance. Please enter at least 3 characters.";
    // The limit counts characters after trimming, not bytes: "  ab  " is six bytes but two
    // characters and is refused, while "abc" just passes.
    std::vector<Case> cases {
        { " \n\t", "Prompt cannot be empty" }, { "  ab  ", too_short }, { "abc", "" },
        { "\xC3\xA9\xE2\x82\xAC", too_short },  // two characters, five bytes
        { "\xC3\xA9\xE2\x82\xAC\xC3\xA9", "" }, // three characters
    };
    FakeLlama fake(FakeLlama::Switches { { "FAKE_LLAMA_REPLY", "Better prompt" } });
    for (auto const& c : cases) {
        auto result = enhance_prompt(at(fake.port()), c.prompt, "m");
        if (c.error.empty()) {
            EXPECT_TRUE(result) << c.prompt;
        } else {
            ASSERT_FALSE(result) << c.prompt;
            EXPECT_EQ(result.error(), AppError::generic(c.error)) << c.prompt;
        }
    }
}

TEST(EnhancePrompt, AnswersWithoutUsableContent)
{
    // Five answers that parse as JSON but leave no text: a preamble alone, reasoning that never
    // closes, null, a number, and no choices. They share one error, whereas a body that is not
    // JSON gives a network error below.
    for (auto body : { reply_with("Here's a clearer prompt:"), reply_with("<think>The user wants"), reply_with(nullptr),
             reply_with(5), std::string(R"({"choices":[]})") }) {
        FakeLlama fake(FakeLlama::Switches { { "FAKE_LLAMA_CHAT_BODY", body } });
        auto result = enhance_prompt(at(fake.port()), "make it better", "m");
        ASSERT_FALSE(result) << body;
        EXPECT_EQ(result.error(), AppError::generic("No content in enhancement response")) << body;
    }
    FakeLlama fake(FakeLlama::Switches { { "FAKE_LLAMA_CHAT_BODY", "not json" } });
    auto result = enhance_prompt(at(fake.port()), "make it better", "m");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::NetworkError);
    EXPECT_TRUE(result.error().text().starts_with("Failed to parse response: ")) << result.error().text();
}

TEST(EnhancePrompt, FailureDependsOnWhereTheExchangeStopped)
{
    // With no server on the port, the message is the plain "Runtime not running", unlike the
    // longer advice a chat gives.
    auto nothing = enhance_prompt(at(tavrel::test::free_port()), "make it better", "m");
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().message(), "Runtime not running");
    {
        FakeLlama fake(FakeLlama::Switches { { "FAKE_LLAMA_CHAT_STATUS", "500" } });
        auto failed = enhance_prompt(at(fake.port()), "make it better", "m");
        EXPECT_EQ(failed.error().message(), "Runtime error: Runtime returned status 500 Internal Server Error");
    }
    // The stand-ins below hold their answers until the time-out has ended the exchange.
    {
        // Declared before the server so that it is destroyed after it; the handler still refers to
        // the gate while the server shuts down.
        test::Gate answered;
        test::LoopbackServer silent;
        silent.server().Post("/v1/chat/completions", [&](httplib::Request const&, httplib::Response& res) {
            answered.wait();
            res.set_content(reply_with("late"), "application/json");
        });
        silent.start();
        auto timed_out = enhance_prompt(at(static_cast<uint16_t>(silent.port())), "make it better", "m", 300ms);
        // Opened before the assertions, because a failed ASSERT returns at once and would leave
        // the handler waiting while the server is destroyed.
        answered.open();
        ASSERT_FALSE(timed_out);
        EXPECT_EQ(timed_out.error().message(), "Network error: Enhancement request timed out after 30 seconds");
    }
    {
        // Its head and the start of the body come at once; the time-out only has to
        // outlast them.
        test::Gate cut_off;
        test::LoopbackServer stalling;
        stalling.server().Post("/v1/chat/completions", [&](httplib::Request const&, httplib::Response& res) {
            res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
                // Eleven bytes, the start of a JSON object. Once the head has arrived, running out
                // of time is reported as a failure to read the response, not as a timed-out
                // request.
                sink.write("{\"choices\":", 11);
                cut_off.wait();
                // Ends the body without completing it, after the client has already given up.
                return false;
            });
        });
        stalling.start();
        auto cut = enhance_prompt(at(static_cast<uint16_t>(stalling.port())), "make it better", "m", 3s);
        cut_off.open();
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.error().kind(), ErrorKind::NetworkError);
        EXPECT_TRUE(cut.error().text().starts_with("Failed to parse response: ")) << cut.error().text();
    }
}

TEST(EnhancePrompt, CommandReadsTheRuntimeAddressFromTheConfiguration)
{
    FakeLlama fake(FakeLlama::Switches { { "FAKE_LLAMA_REPLY", "Here is the rewritten prompt:\nSort the list." } });
    ChatFixture f(fake.port());
    auto reply = f.call("enhance_prompt", { { "prompt", "sort list pls" }, { "modelId", "m" } });
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << error_text(reply);
    EXPECT_EQ(reply.value, "Sort the list.");
    EXPECT_EQ(error_text(f.call("enhance_prompt", { { "prompt", "  " }, { "modelId", "m" } })),
        "GENERIC_ERROR: Prompt cannot be empty");
    // The result comes back as the command's value alone; neither the success nor the refusal
    // sends the window an event.
    EXPECT_TRUE(f.app->events().empty());
}
