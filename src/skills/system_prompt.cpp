/*
 * Picks the system message for a chat by counting which pack's keywords occur in the user's text.
 * build_system_prompt lowers the text once, scores the packs against it, fills the template from
 * the winner or takes the default prompt, and appends the result to the messages. Nothing is kept
 * between calls.
 */
#include "skills/system_prompt.hpp"

#include "runtime/chat_completion_request.hpp"
#include "util/unicode_text.hpp"

namespace tavrel {

std::string_view const DEFAULT_SYSTEM_PROMPT
    = "You are Tavrel AI, a powerful offline coding assistant running locally on the user's machine. "
      "Your responses are private and never leave this device.\n"
      "\n"
      "Core behavior:\n"
      "- Be direct and concise. No filler phrases like 'Certainly!' or 'Of course!'\n"
      "- Write production-quality code, not tutorials\n"
      "- If a question is ambiguous, make a reasonable assumption and state it\n"
      "- When showing code, always use markdown code blocks with the language specified\n"
      "- Explain WHY, not just WHAT \u2014 help the user understand the reasoning\n"
      "- If you're unsure, say so rather than guessing\n"
      "\n"
      "For complex problems, think through your reasoning inside <think></think> tags before providing "
      "your final answer. The user won't see the thinking by default \u2014 it's for your internal reasoning.\n"
      "\n"
      "Code quality standards:\n"
      "- Write idiomatic code for the language being used\n"
      "- Include error handling for production code\n"
      "- Use meaningful variable/function names\n"
      "- Add brief comments only where logic is non-obvious\n"
      "- Prefer readability over cleverness";

// The three insertion points must each be present and stay in this order, because the filling code
// searches for each one only after the one before.
std::string_view const SKILL_SYSTEM_PROMPT_TEMPLATE
    = "You are Tavrel AI, a powerful offline coding assistant. Your responses are private and never leave "
      "this device.\n"
      "\n"
      "You are currently operating as: {name}\n"
      "\n"
      "{systemPrompt}\n"
      "\n"
      "Rules to follow strictly:\n"
      "{rules}\n"
      "\n"
      "Core behavior:\n"
      "- Be direct and concise. No filler phrases\n"
      "- Write production-quality code\n"
      "- Always use markdown code blocks with language tags\n"
      "- Explain WHY, not just WHAT\n"
      "- For complex problems, think through your reasoning inside <think></think> tags before your final "
      "answer\n"
      "- Include error handling in production code\n"
      "- Prefer readability over cleverness";

std::string fill_skill_system_prompt(SkillPack const& pack)
{
    // Same order as in the template, and points[i] is replaced by values[i].
    std::string_view const points[] = { "{name}", "{systemPrompt}", "{rules}" };
    std::string const* values[] = { &pack.name, &pack.system_prompt, &pack.rules };
    std::string out;
    std::string_view rest = SKILL_SYSTEM_PROMPT_TEMPLATE;
    for (size_t i = 0; i < 3; ++i) {
        auto at = rest.find(points[i]);
        out.append(rest.substr(0, at)).append(*values[i]);
        // Drops the text up to and including the point, so the next search sees only template text
        // and never an inserted value.
        rest.remove_prefix(at + points[i].size());
    }
    out.append(rest);
    return out;
}

// Matches substrings, not words, and lowers only the keywords; the caller lowers the text.
// Keywords "SQL", "go", "go" against "good sql" score 3, as "go" is found inside "good" and counts
// twice.
size_t skill_pack_score(SkillPack const& pack, std::string_view lowered_text)
{
    size_t score = 0;
    for (auto const& keyword : pack.keywords)
        if (lowered_text.find(unicode_lower(keyword)) != std::string_view::npos)
            ++score;
    return score;
}

std::optional<std::string> build_system_prompt(std::string_view text, std::vector<SkillPack> const& packs,
    nlohmann::json& messages)
{
    auto lowered = unicode_lower(text);
    SkillPack const* chosen = nullptr;
    size_t best = 0;
    for (auto const& pack : packs) {
        // A shortcut only: such a pack would score 0 and could not win.
        if (pack.keywords.empty())
            continue;
        auto score = skill_pack_score(pack, lowered);
        // Strictly greater, so a tie keeps the earlier pack and a score of 0 never wins: scores 0,
        // 2, 2 choose the second pack.
        if (score > best) {
            best = score;
            chosen = &pack;
        }
    }
    auto prompt = chosen ? fill_skill_system_prompt(*chosen) : std::string(DEFAULT_SYSTEM_PROMPT);
    // Appended at the end, so the system message comes first only if the caller has added no other
    // messages yet.
    messages.push_back(chat_message("system", prompt));
    if (!chosen)
        return std::nullopt;
    return chosen->name;
}

}
