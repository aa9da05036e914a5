/*
 * Builds the request that asks a model to rewrite a prompt, and strips from its answer what is not
 * part of the rewritten prompt. The cleaning runs in a fixed order: reasoning, one opening phrase,
 * heading markers, filler lines, then surplus white space. The tables drive the middle steps, and
 * each is matched in its own way: openings by prefix without regard to case, markers by exact text
 * anywhere, fillers by whole lower-cased line.
 */
#include "chat/prompt_enhancement.hpp"

#include "runtime/chat_completion_request.hpp"
#include "util/unicode_text.hpp"

#include <algorithm>
#include <vector>

namespace tavrel {

// Entries must stay ASCII, because without_preamble cuts the original text by the entry's own
// length. If one entry ever begins with another, the longer must come first, since the first match
// ends the search.
std::array<std::string_view, 16> const ENHANCE_PREAMBLES {
    "Certainly, here's a clearer and more specific prompt for an AI coding assistant:",
    "Certainly, here is a clearer and more specific prompt for an AI coding assistant:",
    "Certainly, here's a refined version of your prompt:",
    "Certainly, here is a refined version of your prompt:",
    "Certainly, here's the rewritten prompt:",
    "Certainly, here is the rewritten prompt:",
    "Sure, here's a clearer and more specific prompt for an AI coding assistant:",
    "Sure, here is a clearer and more specific prompt for an AI coding assistant:",
    "Sure, here's a clearer prompt:",
    "Sure, here is a clearer prompt:",
    "Here's a clearer prompt:",
    "Here is a clearer prompt:",
    "Here is the rewritten prompt:",
    "Here's the rewritten prompt:",
    "Improved Prompt:",
    "**Improved Prompt:**",
};

// Longer forms come before the shorter ones they contain: removing "Task:" first would leave
// "****" of "**Task:**", and removing "Output:" first would leave "Expected" behind. The array
// size must equal the number of entries, as a missing one would be an empty marker, on which
// remove_all never ends.
std::array<std::string_view, 11> const ENHANCE_MARKERS {
    "---",
    "**Task:**",
    "Task:",
    "**Description:**",
    "Description:",
    "**Expected Output:**",
    "Expected Output:",
    "**Output:**",
    "Output:",
    "**Prompt:**",
    "Prompt:",
};

// Entries must be lower-case, because is_kept_prompt_line lowers the line but not the entry.
std::array<std::string_view, 7> const ENHANCE_FILLER_LINES {
    "---",
    "sure",
    "certainly",
    "improved prompt",
    "**improved prompt:**",
    "here's the rewritten prompt:",
    "here is the rewritten prompt:",
};

std::string_view const ENHANCE_INSTRUCTION
    = "Rewrite this into a better prompt for an AI coding assistant. Return only the rewritten prompt:";

std::string enhance_request_body(std::string_view trimmed_prompt, std::string_view model_id)
{
    ChatCompletionRequest request;
    request.max_tokens = 180;
    request.messages.push_back(chat_message("system", ENHANCE_SYSTEM_PROMPT));
    request.messages.push_back(
        chat_message("user", std::string(ENHANCE_INSTRUCTION) + "\n\n" + std::string(trimmed_prompt)));
    request.model = model_id;
    request.repeat_penalty = 1.1;
    // enhance_prompt parses the reply as one JSON document, so it must not come as a stream of
    // events.
    request.stream = false;
    request.temperature = 0.1;
    request.top_p = 0.8;
    return json_body_text(request.to_json());
}

namespace {

// The answer without the model's reasoning: every "<think>" up to the nearest
// "</think>", and an opening tag that is never closed up to the end (the
// answer was cut off while the model was still reasoning).
std::string without_reasoning(std::string_view text)
{
    // For "A<think>x</think>B", the opening tag is at 1 and the closing one at 9; "A" is kept, 17
    // bytes are dropped and "B" is appended after the loop.
    constexpr std::string_view open = "<think>";
    constexpr std::string_view close = "</think>";
    std::string out;
    for (size_t at; (at = text.find(open)) != std::string_view::npos;) {
        out.append(text.substr(0, at));
        auto end = text.find(close, at + open.size());
        if (end == std::string_view::npos)
            return out;
        text.remove_prefix(end + close.size());
    }
    out.append(text);
    return out;
}

std::string_view without_preamble(std::string_view text)
{
    auto lowered = unicode_lower(text);
    for (auto preamble : ENHANCE_PREAMBLES) {
        // Every preamble is ASCII, so its lower-case form has its own length.
        if (std::string_view(lowered).starts_with(unicode_lower(preamble)))
            return trim_white_space(text.substr(std::min(preamble.size(), text.size())));
    }
    return text;
}

// A single pass over the old text: a marker that forms only when the two sides of a removed one
// meet is left in. The marker must not be empty.
void remove_all(std::string& text, std::string_view marker)
{
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(marker, from)) != std::string::npos; from = at + marker.size())
        out.append(text, from, at - from);
    out.append(text, from);
    text = std::move(out);
}

// The returned views point into the caller's text, which must stay alive and unchanged while they
// are used.
std::vector<std::string_view> kept_lines(std::string_view text)
{
    std::vector<std::string_view> kept;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = trim_white_space(text.substr(0, end));
        if (is_kept_prompt_line(line))
            kept.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return kept;
}

std::string join(std::vector<std::string_view> const& parts)
{
    std::string out;
    for (auto part : parts) {
        if (!out.empty())
            out += ' ';
        out.append(part);
    }
    return out;
}

}

// Only a line that matches a filler as a whole is dropped: "Sure" goes, "Sure, add tests" stays.
bool is_kept_prompt_line(std::string_view line)
{
    if (line.empty())
        return false;
    auto lowered = unicode_lower(line);
    return std::find(ENHANCE_FILLER_LINES.begin(), ENHANCE_FILLER_LINES.end(), lowered) == ENHANCE_FILLER_LINES.end();
}

// The opening must go before the markers, since "Improved Prompt:" contains the marker "Prompt:"
// and would no longer match. "Sure, here's a clearer prompt:\n**Task:** Fix the  bug\nSure" loses
// its opening, then "**Task:**", then the last line, and ends as "Fix the bug".
std::string clean_enhanced_prompt(std::string_view answer)
{
    auto answer_only = without_reasoning(answer);
    std::string text(without_preamble(trim_white_space(answer_only)));
    for (auto marker : ENHANCE_MARKERS)
        remove_all(text, marker);
    auto joined = join(kept_lines(trim_white_space(text)));
    // Splitting once more reduces white space inside the lines, which trimming did not touch, to
    // single spaces.
    return join(split_white_space(joined));
}

}
