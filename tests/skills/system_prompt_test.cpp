/*
 * Pins which skill pack build_system_prompt picks for a text, the system message it appends, and
 * how fill_skill_system_prompt fills the template. A table of cases runs through one loop that
 * checks the returned name and the message. The expected content there comes from
 * fill_skill_system_prompt itself, so later tests compare that function's output with literal
 * text.
 */
#include "skills/system_prompt.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tavrel;
using nlohmann::json;

namespace {

SkillPack pack(std::string name, std::vector<std::string> keywords)
{
    SkillPack p;
    p.id = name + "-id";
    p.name = std::move(name);
    p.keywords = std::move(keywords);
    p.system_prompt = "prompt of " + p.name;
    p.rules = "rules of " + p.name;
    return p;
}

}

TEST(SystemPrompt, ChoosesThePackWithTheHighestScore)
{
    struct Case {
        char const* label;
        std::string text;
        std::vector<SkillPack> packs;
        std::optional<std::string> chosen;
    };
    // The cases fix the score as the number of keywords found, not the share: for the SQL JOIN
    // text Debugger has 1 of 1 and SQL 2 of 3, and SQL wins. In the Once and Twice case both score
    // 2, as sql counts two times and x is absent, so the earlier pack stays.
    std::vector<Case> cases {
        { "no packs", "Help me", {}, std::nullopt },
        { "higher score wins", "Help me fix this SQL JOIN error",
            { pack("Debugger", { "error" }), pack("SQL", { "sql", "join", "schema" }) }, "SQL" },
        { "tie keeps the first loaded", "rust and go", { pack("Rust", { "rust" }), pack("Go", { "go" }) }, "Rust" },
        { "later pack must score strictly higher", "rust", { pack("A", { "rust" }), pack("B", { "rust", "zig" }) },
            "A" },
        { "empty keyword always occurs", "", { pack("Any", { "" }) }, "Any" },
        { "empty keyword loses to an earlier equal score", "sql", { pack("SQL", { "sql" }), pack("Any", { "" }) },
            "SQL" },
        { "repeated keyword counts twice", "sql here",
            { pack("Once", { "sql", "here" }), pack("Twice", { "sql", "sql", "x" }) }, "Once" },
        { "repeated keyword beats a single one", "sql", { pack("One", { "sql" }), pack("Two", { "sql", "sql" }) },
            "Two" },
        { "pack without keywords is never chosen", "Python Python", { pack("Python", {}) }, std::nullopt },
        { "no keyword occurs", "hello", { pack("SQL", { "sql" }) }, std::nullopt },
        { "plain substring, any case", "Latest news", { pack("Tests", { "TEST" }) }, "Tests" },
        { "non-ASCII capitals fold", "ÄRGER mit der ÉCOLE", { pack("Umlaut", { "ärger", "école" }) }, "Umlaut" },
        { "length-changing lower case", "İSTANBUL trip", { pack("Travel", { "İstanbul" }) }, "Travel" },
    };
    for (auto const& c : cases) {
        json messages = json::array();
        auto chosen = build_system_prompt(c.text, c.packs, messages);
        EXPECT_EQ(chosen, c.chosen) << c.label;
        ASSERT_EQ(messages.size(), 1u) << c.label;
        EXPECT_EQ(messages[0]["role"], "system") << c.label;
        std::string expected(DEFAULT_SYSTEM_PROMPT);
        // Matching by name works because the names within one case differ.
        for (auto const& p : c.packs)
            if (c.chosen && p.name == *c.chosen)
                expected = fill_skill_system_prompt(p);
        EXPECT_EQ(messages[0]["content"], expected) << c.label;
    }
}

TEST(SystemPrompt, AppendsAfterTheExistingMessages)
{
    json messages = json::array({ { { "role", "user" }, { "content", "first" } } });
    build_system_prompt("x", {}, messages);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["content"], "first");
    // nlohmann::json keeps object keys sorted, so content is written before role.
    EXPECT_EQ(messages[1].dump().substr(0, 12), R"({"content":")");
}

TEST(SystemPrompt, FixedTextsHaveTheirExactShape)
{
    // The size is in bytes: the dash checked below takes three of them in UTF-8.
    EXPECT_EQ(DEFAULT_SYSTEM_PROMPT.size(), 1011u);
    EXPECT_TRUE(
        DEFAULT_SYSTEM_PROMPT.starts_with("You are Tavrel AI, a powerful offline coding assistant running locally"));
    EXPECT_NE(DEFAULT_SYSTEM_PROMPT.find("WHAT \u2014 help"), std::string_view::npos);
    EXPECT_TRUE(DEFAULT_SYSTEM_PROMPT.ends_with("- Prefer readability over cleverness"));

    auto name_at = SKILL_SYSTEM_PROMPT_TEMPLATE.find("{name}");
    auto prompt_at = SKILL_SYSTEM_PROMPT_TEMPLATE.find("{systemPrompt}");
    auto rules_at = SKILL_SYSTEM_PROMPT_TEMPLATE.find("{rules}");
    EXPECT_EQ(name_at, 145u);
    // The 6, 14 and 7 are the lengths of the placeholders themselves. The 28 between prompt and
    // rules is two newlines, the 25-character heading and one newline.
    EXPECT_EQ(prompt_at - (name_at + 6), 2u);
    EXPECT_EQ(rules_at - (prompt_at + 14), 28u);
    EXPECT_EQ(SKILL_SYSTEM_PROMPT_TEMPLATE.size() - (rules_at + 7), 360u);
}

TEST(SystemPrompt, EmptyPromptAndRulesKeepTheHeadings)
{
    SkillPack p;
    p.name = "Bare";
    auto text = fill_skill_system_prompt(p);
    // Empty values leave the template's own newlines: 2 + 2 before the rules heading make three
    // blank lines, 1 + 2 after it make two.
    EXPECT_EQ(text,
        "You are Tavrel AI, a powerful offline coding assistant. Your responses are private and never leave this device.\n"
        "\n"
        "You are currently operating as: Bare\n"
        "\n"
        "\n"
        "\n"
        "Rules to follow strictly:\n"
        "\n"
        "\n"
        "Core behavior:\n"
        "- Be direct and concise. No filler phrases\n"
        "- Write production-quality code\n"
        "- Always use markdown code blocks with language tags\n"
        "- Explain WHY, not just WHAT\n"
        "- For complex problems, think through your reasoning inside <think></think> tags before your final answer\n"
        "- Include error handling in production code\n"
        "- Prefer readability over cleverness");
}

TEST(SystemPrompt, PlaceholdersInsideValuesStayLiteral)
{
    SkillPack p;
    p.name = "Pack {rules} {systemPrompt}";
    p.system_prompt = "say {name}";
    p.rules = "R";
    auto text = fill_skill_system_prompt(p);
    // Filling one placeholder after another over the whole text could turn the {rules} inside the
    // name into R.
    EXPECT_NE(text.find("operating as: Pack {rules} {systemPrompt}\n\nsay {name}\n\nRules to follow strictly:\nR\n\n"),
        std::string::npos);
}
