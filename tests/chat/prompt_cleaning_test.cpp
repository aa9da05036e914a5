/*
 * Pins down how a model's answer is turned into a bare prompt, using tables of answers and
 * expected results. Reasoning goes, then one preamble at the start, section markers and filler
 * lines, and the remaining white space shrinks to single spaces. The line filter and the fixed
 * system prompt have tests of their own.
 */
#include "chat/prompt_enhancement.hpp"

#include <gtest/gtest.h>

using namespace tavrel;

TEST(PromptCleaning, RemovesPreambleMarkersAndFillerLines)
{
    struct Case {
        char const* label;
        std::string answer;
        std::string cleaned;
    };
    // Some results look odd but follow from plain text removal. "Improved Prompt: Improved Prompt:
    // x" loses one preamble, then the marker "Prompt:", leaving "Improved x". Likewise "Output:"
    // is cut out of "myOutput:", and "----" loses three dashes and keeps one.
    std::vector<Case> cases {
        { "preamble in capitals", "SURE, HERE IS A CLEARER PROMPT:\nWrite a script that creates a file.",
            "Write a script that creates a file." },
        { "preamble in the middle stays", "Do it. Here is a clearer prompt: more",
            "Do it. Here is a clearer prompt: more" },
        { "only one preamble", "Improved Prompt: Improved Prompt: x", "Improved x" },
        { "bold preamble", "**Improved Prompt:**\n\nBuild it", "Build it" },
        { "headings", "**Task:** Build a parser\n**Output:** JSON", "Build a parser JSON" },
        { "markers inside words", "myOutput: x", "my x" },
        { "lower-case marker stays", "task: do", "task: do" },
        { "four dashes keep one", "a\n----\nb", "a - b" },
        { "filler lines", "Sure\nCERTAINLY\nimproved prompt\nkeep", "keep" },
        { "filler with punctuation stays", "Sure!\nok", "Sure! ok" },
        { "white space collapses", "  a\t\tb\n\n c   d \r\n", "a b c d" },
        { "only a preamble", "Here's the rewritten prompt:", "" },
        { "empty", "", "" },
        { "non-breaking and ideographic spaces", "a\u00A0\u00A0b\u3000c", "a b c" },
        { "filler compared after trimming", "   sure   \nx", "x" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(clean_enhanced_prompt(c.answer), c.cleaned) << c.label;
}

TEST(PromptCleaning, DropsTheModelsReasoning)
{
    struct Case {
        char const* label;
        std::string answer;
        std::string cleaned;
    };
    // An opening tag pairs with the nearest closing one, so the three blocks vanish separately and
    // the text between them survives. A closing tag with no opening one is ordinary text and
    // stays.
    std::vector<Case> cases {
        { "before the preamble",
            "<think>\nThe user wants a parser.\n</think>\n\nSure, here is a clearer prompt:\nWrite a parser",
            "Write a parser" },
        { "several, nearest closing tag", "<think>a</think>Write<think>b</think> a <think>c</think>parser</think>",
            "Write a parser</think>" },
        { "unclosed reasoning runs to the end", "Write a parser<think>I should also", "Write a parser" },
        { "only reasoning", "<think>still thinking</think>", "" },
        { "tags in other cases stay", "<THINK>x</THINK> y", "<THINK>x</THINK> y" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(clean_enhanced_prompt(c.answer), c.cleaned) << c.label;
}

TEST(PromptCleaning, KeptLines)
{
    EXPECT_FALSE(is_kept_prompt_line(""));
    EXPECT_FALSE(is_kept_prompt_line("Here's The Rewritten Prompt:"));
    EXPECT_FALSE(is_kept_prompt_line("---"));
    // Filler is matched as the whole line, so the full stop is enough to keep this one.
    EXPECT_TRUE(is_kept_prompt_line("sure."));
    EXPECT_TRUE(is_kept_prompt_line("x"));
}

TEST(PromptCleaning, FixedTexts)
{
    // Size and line count catch an accidental edit anywhere in the text, which the checks of its
    // two ends would miss. A deliberate change has to update both numbers.
    EXPECT_EQ(ENHANCE_SYSTEM_PROMPT.size(), 2065u);
    EXPECT_TRUE(ENHANCE_SYSTEM_PROMPT.starts_with("\nYou are a strict prompt rewriting engine.\n"));
    EXPECT_TRUE(ENHANCE_SYSTEM_PROMPT.ends_with("\nOnly return the rewritten prompt. Nothing else.\n"));
    EXPECT_EQ(std::count(ENHANCE_SYSTEM_PROMPT.begin(), ENHANCE_SYSTEM_PROMPT.end(), '\n'), 62);
}
