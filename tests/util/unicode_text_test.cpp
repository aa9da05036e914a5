/*
 * Compares the program's Unicode helpers with ICU's white space property and with tables of
 * expected results, then checks the error texts of LazyLibrary. The tables hold UTF-8 as escaped
 * bytes and include ill-formed input, which case mapping replaces but trimming and splitting keep.
 */
#include "util/lazy_library.hpp"
#include "util/unicode_text.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>

using namespace tavrel;

// The program's own White_Space set against ICU's property, over every code point.
TEST(UnicodeText, WhiteSpaceIsIcusWhiteSpaceProperty)
{
    // Covers 1,114,112 values, surrogates included. ASSERT stops at the first difference instead
    // of reporting each one.
    for (UChar32 c = 0; c <= 0x10FFFF; ++c)
        ASSERT_EQ(is_white_space(static_cast<char32_t>(c)), static_cast<bool>(u_isUWhiteSpace(c)))
            << "U+" << std::hex << c;
}

TEST(UnicodeText, CaseMappingIsFullAndInTheRootLocale)
{
    struct Case {
        // Some literals are split in two because a hex escape takes every hex digit that follows:
        // "\x9f" directly before "e" would be read as one longer escape.
        char const* text;
        char const* lower;
        char const* upper;
        char const* label;
    } const cases[] = {
        { "", "", "", "empty" },
        { "Hello, World 42", "hello, world 42", "HELLO, WORLD 42", "ASCII" },
        { "Stra\xc3\x9f"
          "e",
            "stra\xc3\x9f"
            "e",
            "STRASSE", "sharp s upper-cases to two letters" },
        { "\xc4\xb0", "i\xcc\x87", "\xc4\xb0", "dotted capital I: i with a combining dot, not the Turkish i" },
        { "\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82", "\xce\x9f\xce\x94\xce\x9f\xce\xa3",
            "a final capital sigma lowers to the final form" },
        { "A\xff"
          "b",
            "a\xef\xbf\xbd"
            "b",
            "A\xef\xbf\xbd"
            "B",
            "an ill-formed byte becomes U+FFFD" },
    };
    for (auto const& c : cases) {
        // Results may differ in length from the input: U+0130 takes two bytes and its lower case
        // three. Sigma depends on its position, so the last letter becomes U+03C2, not U+03C3.
        EXPECT_EQ(unicode_lower(c.text), c.lower) << c.label;
        EXPECT_EQ(unicode_upper(c.text), c.upper) << c.label;
    }
}

TEST(UnicodeText, TrimAndSplitAtWhiteSpace)
{
    struct Case {
        std::string text;
        std::string trimmed;
        // These views point into string literals, which live as long as the program.
        std::vector<std::string_view> words;
        char const* label;
    } const cases[] = {
        { "", "", {}, "empty" },
        { " \t\n", "", {}, "white space only" },
        { "  a  b ", "a  b", { "a", "b" }, "ASCII blanks" },
        { "\xe2\x80\x83x\xe3\x80\x80y\xc2\x85", "x\xe3\x80\x80y", { "x", "y" }, "EM SPACE, IDEOGRAPHIC SPACE, NEL" },
        { "\xe2\x80\x8bz\xe2\x80\x8b", "\xe2\x80\x8bz\xe2\x80\x8b", { "\xe2\x80\x8bz\xe2\x80\x8b" },
            "ZERO WIDTH SPACE is no White_Space" },
        { " a\xff \xe2\x80", "a\xff \xe2\x80", { "a\xff", "\xe2\x80" }, "ill-formed bytes are kept, never trimmed" },
    };
    for (auto const& c : cases) {
        // Trimming touches only the ends, so "  a  b " keeps both inner blanks, while splitting
        // treats a run of them as one break and yields no empty word.
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.label;
        EXPECT_EQ(split_white_space(c.text), c.words) << c.label;
    }
}

TEST(LazyLibrary, SaysWhichLibraryOrSymbolIsMissing)
{
    // A missing library shows up only when a symbol is asked for, not on construction.
    LazyLibrary absent("libtavrel-absent.so.0");
    auto missing = absent.symbol("anything");
    ASSERT_FALSE(missing);
    // Only the start is compared; the reason after the colon is left open.
    EXPECT_NE(missing.error().find("cannot load libtavrel-absent.so.0: "), std::string::npos) << missing.error();
    EXPECT_EQ(absent.symbol("anything").error(), missing.error()) << "the failed open is kept";

    // The C library's name under glibc on Linux, so the open succeeds and only the symbol can be
    // missing.
    LazyLibrary c_library("libc.so.6");
    EXPECT_TRUE(c_library.symbol("strlen"));
    auto no_symbol = c_library.symbol("tavrel_no_such_function");
    ASSERT_FALSE(no_symbol);
    EXPECT_EQ(no_symbol.error(), "libc.so.6 has no tavrel_no_such_function");
}
