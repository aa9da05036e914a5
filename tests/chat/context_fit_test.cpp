// Fitting a chat's messages to the runtime's context: the head of system messages stays,
// whole turns go from the oldest on, and the runtime's own count is used where the estimate
// is not enough.

#include "chat/context_fit.hpp"

#include "support/local_peers.hpp"
#include "support/loopback_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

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
