// Fitting a chat's messages to the runtime's context: the head of system messages stays,
// whole turns go from the oldest on, and the runtime's own count is used where the estimate
// is not enough.

#include "chat/context_fit.hpp"

#include "support/local_peers.hpp"
#include "support/loopback_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <vector>

using namespace tavrel;

namespace {

// "S:100 U:1000 A:50": a system, a user and an assistant message of that many bytes, each
// text naming its place ("#0 xxx…").
nlohmann::json messages_of(std::string const& spec)
{
    auto messages = nlohmann::json::array();
    std::istringstream in(spec);
    std::string item;
    while (in >> item) {
        char role = item[0];
        auto text = "#" + std::to_string(messages.size()) + " ";
        text.resize(std::stoul(item.substr(2)), 'x');
        messages.push_back({ { "content", text },
            { "role",
                role == 'S'       ? "system"
                    : role == 'U' ? "user"
                                  : "assistant" } });
    }
    return messages;
}

std::vector<size_t> kept_places(nlohmann::json const& messages)
{
    std::vector<size_t> places;
    for (auto const& message : messages)
        places.push_back(std::stoul(message["content"].get<std::string>().substr(1)));
    return places;
}

PromptShape const SHAPE { "m", 2048 };

}

TEST(ContextFit, OldestWholeTurnsGoFirstAndTheHeadStays)
{
    // A runtime that cannot count: the estimate (at least a token per byte) decides.
    ChatRuntime runtime { { "127.0.0.1", test::free_port() }, 0 };
    struct Case {
        char const* name;
        char const* messages;
        uint32_t context;
        std::vector<size_t> kept;
    } const cases[] = {
        { "what fits is sent whole", "S:100 U:100 A:100 U:100", 4000, { 0, 1, 2, 3 } },
        { "a pair and the new message fit", "S:100 U:1000 A:1000 U:1000 A:1000 U:1000", 5000, { 0, 3, 4, 5 } },
        { "the kept turns start at a user message", "S:100 U:1000 A:1000 U:1000 A:1000 U:1000", 4000, { 0, 5 } },
        { "every system message of the head stays", "S:100 S:100 U:1000 A:1000 U:1000", 3000, { 0, 1, 4 } },
        { "the last message stays, even too long", "S:100 U:1000 A:1000 U:5000", 2000, { 0, 3 } },
        { "a last assistant message stays alone", "S:100 U:1000 A:1000 U:1000 A:1000", 2600, { 0, 4 } },
        { "no head", "U:1000 A:1000 U:1000", 2000, { 2 } },
        { "only system messages", "S:5000 S:5000", 1000, { 0, 1 } },
        { "an unknown context leaves it", "S:100 U:5000 A:5000 U:5000", 0, { 0, 1, 2, 3 } },
    };
    for (auto const& c : cases) {
        runtime.context_tokens = c.context;
        auto messages = messages_of(c.messages);
        fit_to_context(messages, SHAPE, runtime);
        EXPECT_EQ(kept_places(messages), c.kept) << c.name;
    }
}

TEST(ContextFit, TheRuntimesCountDecidesWhereTheEstimateSaysTooLong)
{
    test::LoopbackServer server;
    std::atomic<int> counted { 0 };
    std::string last_model;
    server.server().Post("/v1/chat/completions/input_tokens", [&](httplib::Request const& request, auto& response) {
        auto body = nlohmann::json::parse(request.body);
        last_model = body["model"];
        ++counted;
        auto tokens = 400 * body["messages"].size(); // denser text than one token a byte
        response.set_content(nlohmann::json { { "input_tokens", tokens } }.dump(), "application/json");
    });
    server.start();
    ChatRuntime runtime { { "127.0.0.1", uint16_t(server.port()) }, 4000 };

    auto messages = messages_of("S:100 U:1000 A:1000 U:1000 A:1000 U:1000");
    fit_to_context(messages, SHAPE, runtime);
    EXPECT_EQ(kept_places(messages), (std::vector<size_t> { 0, 1, 2, 3, 4, 5 }))
        << "2,400 tokens leave room for the reply";
    EXPECT_EQ(last_model, "m");

    runtime.context_tokens = 2000; // 1,500 for the prompt: three messages
    messages = messages_of("S:100 U:1000 A:1000 U:1000 A:1000 U:1000");
    fit_to_context(messages, SHAPE, runtime);
    EXPECT_EQ(kept_places(messages), (std::vector<size_t> { 0, 5 }));

    counted = 0;
    messages = messages_of("S:100 U:100 A:100 U:100");
    fit_to_context(messages, SHAPE, runtime);
    EXPECT_EQ(counted, 0) << "a prompt that surely fits costs no request";
}

// The head of system messages (the same with every chat) is counted by the runtime once a
// run, with an empty user message after it; while that count and the estimate of the rest
// fit, a chat costs no request. A bound over the budget decides nothing: the runtime counts
// the whole, as before.
TEST(ContextFit, TheHeadIsCountedOnceARun)
{
    test::LoopbackServer server;
    std::mutex mutex;
    std::vector<nlohmann::json> counted; // the messages of each count asked for
    server.server().Post("/v1/chat/completions/input_tokens", [&](httplib::Request const& request, auto& response) {
        auto messages = nlohmann::json::parse(request.body)["messages"];
        std::lock_guard lock(mutex);
        counted.push_back(messages);
        auto tokens = 50 * messages.size(); // denser text than one token a byte
        response.set_content(nlohmann::json { { "input_tokens", tokens } }.dump(), "application/json");
    });
    server.start();
    ChatRuntime runtime { { "127.0.0.1", uint16_t(server.port()) }, 2000, {}, "run 1" }; // 1,500 for the prompt

    auto messages = messages_of("S:1000 S:500 U:100"); // estimated at more than 1,700
    fit_to_context(messages, SHAPE, runtime);
    EXPECT_EQ(kept_places(messages), (std::vector<size_t> { 0, 1, 2 }));
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0].size(), 3u);
    EXPECT_EQ(counted[0][2].dump(), R"({"content":"","role":"user"})");
    EXPECT_EQ(counted[0][1], messages[1]);

    messages = messages_of("S:1000 S:500 U:300");
    fit_to_context(messages, SHAPE, runtime);
    EXPECT_EQ(kept_places(messages), (std::vector<size_t> { 0, 1, 2 }));
    EXPECT_EQ(counted.size(), 1u) << "the head's count was kept";

    runtime.run = "run 2";
    fit_to_context(messages, SHAPE, runtime);
    EXPECT_EQ(counted.size(), 2u) << "another run counts again";

    messages = messages_of("S:1000 S:500 U:1000 A:1000 U:1000");
    fit_to_context(messages, SHAPE, runtime);
    EXPECT_EQ(kept_places(messages), (std::vector<size_t> { 0, 1, 2, 3, 4 })) << "250 tokens in all";
    ASSERT_EQ(counted.size(), 3u);
    EXPECT_EQ(counted[2].size(), 5u);
}
