#include "chat/chat_stream_reader.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace tavrel;

namespace {

std::vector<std::string> read_all(std::vector<std::string> const& pieces, ChatStreamReader& reader)
{
    std::vector<std::string> texts;
    for (auto const& piece : pieces)
        reader.feed(piece, [&](std::string const& t) { texts.push_back(t); });
    return texts;
}

std::string data(std::string const& content_json)
{
    return R"(data: {"choices":[{"delta":{"content":)" + content_json + "}}]}\n";
}

}

TEST(ChatStreamReader, HandsOnTheTextOfCompleteLines)
{
    struct Case {
        char const* label;
        std::vector<std::string> pieces;
        std::vector<std::string> texts;
    };
    std::string split = data("\"caf\xC3\xA9\"");
    auto cut = split.find("\xC3") + 1;
    std::vector<Case> cases {
        { "two pieces", { data("\"Hel\""), data("\"lo\"") }, { "Hel", "lo" } },
        { "one line over three pieces", { "da", "ta: {\"choices\":[{\"delta\":{\"cont", "ent\":\"x\"}}]}\n" },
            { "x" } },
        { "character split between pieces", { split.substr(0, cut), split.substr(cut) }, { "caf\xC3\xA9" } },
        { "CRLF line ends", { "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n\r\n" }, { "a" } },
        { "role only, empty delta, not JSON, blank and other fields",
            { "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n", "data: {\"choices\":[{\"delta\":{}}]}\n",
                "data: not json\n", "\n", ": comment\n", "event: x\n",
                "data:{\"choices\":[{\"delta\":{\"content\":\"no blank\"}}]}\n" },
            {} },
        { "content null, choices empty, not an object",
            { data("null"), "data: {\"choices\":[]}\n", "data: [1]\n", data("5") }, {} },
        { "empty content is a piece", { data("\"\"") }, { "" } },
        { "escapes decoded", { data("\"line\\nnext \\u00e9\"") }, { "line\nnext \xC3\xA9" } },
        { "leading blanks before data are trimmed", { "  " + data("\"t\"") }, { "t" } },
        { "last line without line feed is held back", { data("\"a\"") + data("\"b\"").substr(0, 20) }, { "a" } },
        { "split character then a bad byte",
            { "data: {\"choices\":[{\"delta\":{\"content\":\"\xE2", "\x82\xAC\xFF\"}}]}\r\n" },
            { "\xE2\x82\xAC\xEF\xBF\xBD" } },
    };
    for (auto done_line : { DoneLine::HoldsRestOfPiece, DoneLine::IsSkipped })
        for (auto const& c : cases) {
            ChatStreamReader reader(done_line);
            EXPECT_EQ(read_all(c.pieces, reader), c.texts) << c.label << ", done rule " << int(done_line);
        }
}

TEST(ChatStreamReader, DoneLineHoldsOrSkipsTheRestOfItsPiece)
{
    auto piece = data("\"a\"") + "data: [DONE]\n" + data("\"late\"");

    ChatStreamReader holding(DoneLine::HoldsRestOfPiece);
    EXPECT_EQ(read_all({ piece }, holding), std::vector<std::string> { "a" });
    EXPECT_EQ(holding.pending(), data("\"late\""));
    EXPECT_EQ(read_all({ "\n" }, holding), std::vector<std::string> { "late" });
    EXPECT_EQ(holding.pending(), "");

    ChatStreamReader skipping(DoneLine::IsSkipped);
    EXPECT_EQ(read_all({ piece }, skipping), (std::vector<std::string> { "a", "late" }));
    EXPECT_EQ(skipping.pending(), "");
}

TEST(ChatStreamReader, InvalidBytesBecomeReplacementCharacters)
{
    ChatStreamReader reader(DoneLine::HoldsRestOfPiece);
    auto texts = read_all({ "data: {\"choices\":[{\"delta\":{\"content\":\"a\xFF\"}}]}\n" }, reader);
    EXPECT_EQ(texts, std::vector<std::string> { "a\xEF\xBF\xBD" });
}
