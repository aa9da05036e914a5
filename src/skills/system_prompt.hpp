#pragma once

#include "db/records/skill_pack.hpp"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// The system message when no skill pack applies.
extern std::string_view const DEFAULT_SYSTEM_PROMPT;

// The system message when a pack is chosen; "{name}", "{systemPrompt}" and "{rules}" are
// its three insertion points, filled by fill_skill_system_prompt.
extern std::string_view const SKILL_SYSTEM_PROMPT_TEMPLATE;

// The template with the pack's name, system prompt and rules inserted verbatim, in one
// pass: placeholders inside the inserted values stay as they are.
std::string fill_skill_system_prompt(SkillPack const&);

// The number of the pack's keywords (duplicates counted) whose lower-case form occurs in
// lowered_text; an empty keyword always occurs.
size_t skill_pack_score(SkillPack const&, std::string_view lowered_text);

// Chooses the system prompt for text: the first pack, in order, with the highest keyword
// score of at least 1, else the default prompt. Appends {"role":"system","content":…}
// to messages (a JSON array; null becomes one) and returns the chosen pack's name.
std::optional<std::string> build_system_prompt(std::string_view text, std::vector<SkillPack> const& packs,
    nlohmann::json& messages);

}
