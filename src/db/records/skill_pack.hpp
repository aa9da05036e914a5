#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace tavrel {

// An installed skill pack as read for prompt selection.
struct SkillPack {
    std::string id;
    std::string name;
    std::vector<std::string> keywords;
    std::string system_prompt;
    std::string rules;
    std::string local_path;

    bool operator==(SkillPack const&) const = default;
};

// id, name, keywords, systemPrompt, rules, localPath.
void to_json(nlohmann::ordered_json&, SkillPack const&);

}
