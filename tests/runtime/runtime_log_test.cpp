/*
 * Checks read_log_head on files written into a temporary home: the limit on lines, the limit on
 * bytes and the replacement of bytes that are not valid UTF-8. Each table row overwrites the same
 * log, reads it back and compares the whole list of lines.
 */
#include "runtime/runtime_log.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

using namespace tavrel;

TEST(RuntimeLogHead, ReadsOnlyTheHeadAndReplacesBadBytes)
{
    test::TempHome home;
    auto log = home.path() / "runtime.log";
    std::string many;
    for (int i = 1; i <= 250; ++i)
        many += "line " + std::to_string(i) + "\n";
    // With 23 bytes allowed, three lines of 7 bytes use 21 and the remaining 2 give "li". In the
    // overlong row, 0xC0 and 0xAF each become a replacement character of their own.
    struct Case {
        char const* what;
        std::string content;
        std::size_t max_bytes;
        std::vector<std::string> lines;
    } cases[] = {
        { "within the byte cap", many, 1 << 20, {} },
        { "a byte cap mid-line ends that line", many, 23, { "line 1", "line 2", "line 3", "li" } },
        { "a bad byte", "bad \xff byte\nnext\n", 1 << 20, { "bad \xEF\xBF\xBD byte", "next" } },
        { "an overlong form and a cut-off sequence", "\xC0\xAF ok \xC3", 1 << 20,
            { "\xEF\xBF\xBD\xEF\xBF\xBD ok \xEF\xBF\xBD" } },
        { "valid text is kept", "é ü ✓\r\n", 1 << 20, { "é ü ✓" } },
    };
    for (int i = 1; i <= 100; ++i)
        cases[0].lines.push_back("line " + std::to_string(i));
    for (auto const& c : cases) {
        test::write_file(log, c.content);
        auto lines = read_log_head(log, 100, c.max_bytes);
        ASSERT_TRUE(lines) << c.what << ": " << lines.error().message();
        EXPECT_EQ(*lines, c.lines) << c.what;
    }

    // One line of 3 MiB without an end: only the shipped cap of it is read.
    test::write_file(log, std::string(3 << 20, 'x'));
    auto lines = read_log_head(log, 100);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ(lines->front().size(), log_head_max_bytes);
}
