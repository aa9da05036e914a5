/*
 * Writes a skill pack as a JSON object; ordered_json keeps the keys in the order assigned here.
 */
#include "db/records/skill_pack.hpp"

#include <nlohmann/json.hpp>

namespace tavrel {

void to_json(nlohmann::ordered_json& j, SkillPack const& p)
{
    j = nlohmann::ordered_json::object();
    j["id"] = p.id;
    j["name"] = p.name;
    j["keywords"] = p.keywords;
    j["systemPrompt"] = p.system_prompt;
    j["rules"] = p.rules;
    j["localPath"] = p.local_path;
}

}
