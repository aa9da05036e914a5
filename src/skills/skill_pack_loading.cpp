#include "skills/system_prompt.hpp"

#include "db/skill_records.hpp"
#include "util/logged_failure.hpp"

namespace tavrel {

std::vector<SkillPack> load_skill_packs_for_chat(DatabaseHandle& db)
{
    log_if_failed(ensure_skill_packs_table(db), "Creating the skill packs' table for a chat");
    return value_or_logged(load_skill_packs(db), "Loading the skill packs for a chat", std::vector<SkillPack> {});
}

}
