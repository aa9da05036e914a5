#include "skills/system_prompt.hpp"

#include "db/skill_records.hpp"

namespace tavrel {

std::vector<SkillPack> load_skill_packs_for_chat(DatabaseHandle& db)
{
    (void)ensure_skill_packs_table(db);
    return load_skill_packs(db).value_or(std::vector<SkillPack> {});
}

}
