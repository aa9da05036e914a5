/*
 * Feeds byte pieces of a streamed chat reply to ChatStreamReader and checks which texts it hands
 * to the callback. The reader keeps an unfinished line between calls of feed, so pieces may break
 * anywhere, even inside a character. After a done line the rest of the piece is either held in
 * pending() or read on, depending on the DoneLine value given at construction. A line over
 * LINE_LIMIT ends the reading for good, which feed reports by returning false and overflowed() by
 * turning true.
 */
#include "chat/chat_stream_reader.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace tavrel;

namespace {

// The reader belongs to the caller and keeps its state, so a second call carries on where the
// first one stopped.
std::vector<std::string> read_all(std::vector<std::string> const& pieces, ChatStreamReader& reader)
{
    std::vector<std::string> texts;
    for (auto const& piece : pieces)
        reader.feed(piece, [&](std::string const& t) { texts.push_back(t); });
    return texts;
}

// Takes the content as raw JSON, quotes included, so that null or 5 can be passed as well as a
// string. The line ends in a single line feed.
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
    // One past the first of the two bytes of é, so the cut falls inside the character.
    auto cut = split.find("\xC3") + 1;
    // The blank after "data:" is required: the line with "no blank" gives no text. A delta without
    // content is skipped, whereas an empty content string is handed on as an empty text. In the
    // last case the euro sign is joined again from E2 and 82 AC, and the stray FF becomes EF BF
    // BD, the replacement character.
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
    // None of the cases has a done line, so both rules must give the same texts.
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
    // The held line is complete, yet it is not read until more input comes. The lone line feed fed
    // next sets it free and adds just a blank line.
    EXPECT_EQ(holding.pending(), data("\"late\""));
    EXPECT_EQ(read_all({ "\n" }, holding), std::vector<std::string> { "late" });
    EXPECT_EQ(holding.pending(), "");

    ChatStreamReader skipping(DoneLine::IsSkipped);
    EXPECT_EQ(read_all({ piece }, skipping), (std::vector<std::string> { "a", "late" }));
    EXPECT_EQ(skipping.pending(), "");
}

TEST(ChatStreamReader, InvalidBytesBecomeReplacementCharacters)
{
    // FF cannot occur in UTF-8. Replacing it keeps the rest of the text, where a strict JSON
    // parser would refuse the whole line.
    ChatStreamReader reader(DoneLine::HoldsRestOfPiece);
    auto texts = read_all({ "data: {\"choices\":[{\"delta\":{\"content\":\"a\xFF\"}}]}\n" }, reader);
    EXPECT_EQ(texts, std::vector<std::string> { "a\xEF\xBF\xBD" });
}

// A line may be as long as the limit; one byte more ends the reading, whether the line
// came whole in one piece or never ends at all, and the line is not kept.
TEST(ChatStreamReader, ALineLongerThanTheLimitEndsTheReading)
{
    // Makes a line of the given length, not counting its line feed. The blanks go in before the
    // last brace, where JSON allows white space, so the line still parses to "a". The length must
    // not be below that of the unpadded line, or the subtraction wraps around.
    auto padded = [](size_t length) {
        auto line = data("\"a\"");
        line.pop_back();
        return line.insert(line.size() - 1, length - line.size(), ' ') + "\n";
    };
    ASSERT_EQ(padded(ChatStreamReader::LINE_LIMIT).size(), ChatStreamReader::LINE_LIMIT + 1);

    ChatStreamReader at_limit(DoneLine::IsSkipped);
    EXPECT_EQ(read_all({ padded(ChatStreamReader::LINE_LIMIT) }, at_limit), std::vector<std::string> { "a" });
    EXPECT_FALSE(at_limit.overflowed());

    ChatStreamReader whole(DoneLine::IsSkipped);
    std::vector<std::string> texts;
    auto keep = [&](std::string const& t) { texts.push_back(t); };
    // The text ahead of the over-long line is still delivered, while the good line behind it in
    // the same piece is not.
    EXPECT_FALSE(whole.feed(data("\"before\"") + padded(ChatStreamReader::LINE_LIMIT + 1) + data("\"after\""), keep));
    EXPECT_EQ(texts, std::vector<std::string> { "before" });
    EXPECT_TRUE(whole.overflowed());
    EXPECT_FALSE(whole.feed(data("\"later\""), keep));
    EXPECT_EQ(texts.size(), 1u) << "nothing is read after the over-long line";

    // 100 MiB without a line feed, in pieces of 16 KiB.
    ChatStreamReader endless(DoneLine::HoldsRestOfPiece);
    std::string const piece(16 * 1024, 'x');
    size_t fed = 0;
    // Only accepted pieces are counted, since the body runs after feed has returned true. The 100
    // MiB bound ends the loop even if the limit does not work.
    while (fed < 100 * 1024 * 1024 && endless.feed(piece, keep))
        fed += piece.size();
    EXPECT_TRUE(endless.overflowed());
    EXPECT_LE(fed, ChatStreamReader::LINE_LIMIT) << "the reading went on past the limit";
    EXPECT_TRUE(endless.pending().empty()) << "the over-long line is let go";
}
