#pragma once

#include <string>
#include <vector>

namespace tavrel {

// An installed skill pack as read for choosing the system prompt: one row of
// installed_skill_packs.
struct SkillPack {
    std::string id;
    std::string name;
    std::vector<std::string> keywords;
    std::string system_prompt;
    std::string rules;
    std::string local_path;
};

}
