/*
 * Checks which names is_plain_name accepts as a single path component, with one table of accepted
 * names followed by refused ones. Rows sit on both sides of the control ranges: the blank passes
 * and U+001F fails, U+007E passes and DEL fails, U+009F fails and U+00A0 passes.
 */
#include "util/plain_name.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tavrel;

TEST(PlainName, OnePathComponentWithoutControlCharacters)
{
    struct Case {
        // A std::string, because the NUL row needs its explicit length of 4; as a C string it
        // would end after "..".
        std::string name;
        bool plain;
        char const* label;
    } const cases[] = {
        { "qwen2.5-coder-3b", true, "a catalogue model id" },
        { "ok.pack-1", true, "a pack id" },
        { "a", true, "one character" },
        { "...", true, "three dots are a name" },
        { ".hidden", true, "a leading dot" },
        { "a.", true, "a trailing dot" },
        { " ", true, "a blank" },
        { "~", true, "U+007E, the last before DEL" },
        { "caf\xC3\xA9", true, "a letter outside ASCII" },
        { "\xC2\xA0", true, "U+00A0, the first after the C1 controls" },
        { "", false, "empty" },
        { ".", false, "the folder itself" },
        { "..", false, "the parent folder" },
        { "a/b", false, "a slash" },
        { "/", false, "a slash alone" },
        { "a\\b", false, "a backslash" },
        { "C:x", false, "a colon" },
        { std::string("..\0x", 4), false, "NUL, which would cut the path to \"..\"" },
        { "tab\there", false, "a C0 control" },
        { "unit\x1F", false, "U+001F, the last C0 control" },
        { "del\x7F", false, "DEL" },
        { "c1\xC2\x80", false, "U+0080, the first C1 control" },
        { "c1\xC2\x85", false, "U+0085, next line" },
        { "c1\xC2\x9F", false, "U+009F, the last C1 control" },
    };
    // EXPECT carries on after a mismatch, so one run reports every wrong row, and the label names
    // rows whose text cannot be printed.
    for (auto const& c : cases)
        EXPECT_EQ(is_plain_name(c.name), c.plain) << c.label;
}
