#include "chat/chat_stream.hpp"

#include "chat/chat_stream_reader.hpp"
#include "fake_llama.hpp"
#include "support/temp_home.hpp"

#include <nlohmann/json.hpp>

using namespace tavrel;
using nlohmann::json;

namespace {

// The two lists grow together, one entry per callback: the new piece, and the whole reply up to
// and including it.
struct Seen {
    std::vector<std::string> tokens;
    std::vector<std::string> full;
};

// Pieces are appended to seen, so a caller that reuses one object has to reset it before
// comparing. Only the silence test passes a limit for the time without data.
Result<std::string> stream(FakeLlama const& fake, Seen& seen, std::chrono::milliseconds silence = {})
{
    return stream_chat_reply(ChatRuntime { fake.address(), 0, silence }, R"({"messages":[],"model":"m","stream":true})",
        [&](std::string const& token, std::string const& full) {
            seen.tokens.push_back(token);
            seen.full.push_back(full);
        });
}

// One server-sent event. Dumping through json escapes the content where needed but leaves UTF-8
// bytes as they are, which lets the split-character case find them.
std::string data(std::string const& content)
{
    return "data: " + json { { "choices", { { { "delta", { { "content", content } } } } } } }.dump() + "\n\n";
}

}

TEST(ChatStream, ReadsTheScriptedStreams)
{
    struct Case {
        char const* label;
        json script;
        std::vector<std::string> tokens;
    };
    std::string euro = data("\xE2\x82\xAC"); // the euro sign, three bytes
    // The euro sign's bytes E2 82 AC start here. The script sends the text before them, then E2
    // 82, then AC after a pause, and goes on at + 3. The halves go as hex because a JSON string
    // cannot hold part of a UTF-8 character: dump() would throw.
    auto at = euro.find("\xE2");
    std::vector<Case> cases {
        { "pieces", { data("Hel"), data("lo"), "data: [DONE]\n\n" }, { "Hel", "lo" } },
        { "character split across chunks",
            { euro.substr(0, at), { { "hex", "e282" } }, { { "sleep_ms", 20 } }, { { "hex", "ac" } },
                euro.substr(at + 3) },
            { "\xE2\x82\xAC" } },
        { "CRLF", { "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n\r\n" }, { "a" } },
        { "role-only, empty delta and non-JSON lines",
            { "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n", "data: {oops\n\n",
                "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n" },
            {} },
        { "empty content", { data("x"), data("") }, { "x", "" } },
        { "lines after [DONE] in the last chunk", { data("a") + "data: [DONE]\n\n" + data("late") }, { "a" } },
        { "lines after [DONE] read when more arrives",
            { data("a") + "data: [DONE]\n" + data("b"), { { "sleep_ms", 20 } }, "\n" }, { "a", "b" } },
    };
    for (auto const& c : cases) {
        FakeLlama fake(FakeLlama::Switches { { "FAKE_LLAMA_SCRIPT", c.script.dump() } });
        Seen seen;
        auto reply = stream(fake, seen);
        ASSERT_TRUE(reply) << c.label << ": " << reply.error().message();
        EXPECT_EQ(seen.tokens, c.tokens) << c.label;
        std::string full;
        // Rebuilds the running text from the pieces received: for "Hel" and "lo" the callback must
        // have shown "Hel", then "Hello", and the returned reply must equal the last of these.
        for (size_t i = 0; i < seen.tokens.size(); ++i) {
            full += seen.tokens[i];
            EXPECT_EQ(seen.full[i], full) << c.label;
        }
        EXPECT_EQ(*reply, full) << c.label;
    }
}

TEST(ChatStream, FailuresSayHowFarTheyGot)
{
    // Shared by the blocks below and not reset until the silence case, so a piece wrongly
    // delivered with status 503 or 599 would show up in the comparison with "par".
    Seen seen;
    // Nothing was started on this port, so the connection itself fails and the answer is the
    // advice to start the runtime.
    auto nothing = stream_chat_reply(ChatRuntime { { "127.0.0.1", tavrel::test::free_port() } }, "{}",
        [&](std::string const&, std::string const&) {});
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().message(), "Runtime error: Runtime is not running. Please start the runtime first.");
    {
        FakeLlama fake(FakeLlama::Switches { { "FAKE_LLAMA_CHAT_STATUS", "503" } });
        auto busy = stream(fake, seen);
        ASSERT_FALSE(busy);
        EXPECT_EQ(busy.error().message(), "Runtime error: Runtime returned status 503 Service Unavailable");
    }
    {
        // 599 has no standard reason phrase, which brings out the placeholder. text() is the error
        // without the "Runtime error: " that message() puts in front.
        FakeLlama fake(FakeLlama::Switches { { "FAKE_LLAMA_CHAT_STATUS", "599" } });
        EXPECT_EQ(stream(fake, seen).error().text(), "Runtime returned status 599 <unknown status code>");
    }
    {
        FakeLlama fake(
            FakeLlama::Switches { { "FAKE_LLAMA_SCRIPT", json { data("par"), json { { "cut", true } } }.dump() } });
        auto cut = stream(fake, seen);
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.error().kind(), ErrorKind::NetworkError);
        EXPECT_TRUE(cut.error().text().starts_with("Stream error: ")) << cut.error().text();
        EXPECT_EQ(seen.tokens, std::vector<std::string> { "par" });
    }
    {
        FakeLlama fake(FakeLlama::Switches { { "FAKE_LLAMA_SCRIPT", json { json { { "cut", true } } }.dump() } });
        auto cut = stream(fake, seen);
        ASSERT_FALSE(cut);
        EXPECT_TRUE(cut.error().text().starts_with("Stream error: ")) << "the head had arrived: " << cut.error().text();
    }
    {
        // The pause of 120 s is far longer than the 300 ms allowed, so the call can only end by
        // the silence limit.
        FakeLlama fake(FakeLlama::Switches {
            { "FAKE_LLAMA_SCRIPT", json { data("so far"), json { { "sleep_ms", 120'000 } } }.dump() } });
        seen = {};
        auto silent = stream(fake, seen, std::chrono::milliseconds(300));
        ASSERT_FALSE(silent);
        EXPECT_EQ(silent.error().kind(), ErrorKind::NetworkError);
        EXPECT_EQ(silent.error().text(), "Stream error: no data arrived for 300 ms");
        EXPECT_EQ(seen.tokens, std::vector<std::string> { "so far" });
    }
    {
        // Too long for the environment: the script goes in a file.
        tavrel::test::TempHome home;
        auto script = home.path() / "script.json";
        tavrel::test::write_file(script,
            json { data("kept"), "data: " + std::string(ChatStreamReader::LINE_LIMIT, 'x') + "\n\n", data("never") }
                .dump());
        FakeLlama fake(FakeLlama::Switches { { "FAKE_LLAMA_SCRIPT_FILE", script.string() } });
        seen = {};
        auto over_long = stream(fake, seen);
        ASSERT_FALSE(over_long);
        EXPECT_EQ(over_long.error().text(),
            "Stream error: a line of the runtime's reply is longer than " + std::to_string(ChatStreamReader::LINE_LIMIT)
                + " bytes");
        EXPECT_EQ(seen.tokens, std::vector<std::string> { "kept" });
    }
}
