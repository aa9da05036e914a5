#include "skills/system_prompt.hpp"

#include "db/skill_records.hpp"
#include "state/app_state.hpp"

namespace tavrel {

std::vector<SkillPack> load_skill_packs_for_chat(AppState& state)
{
    (void)ensure_skill_packs_table(*state.db);
    return load_skill_packs(*state.db).value_or(std::vector<SkillPack> {});
}

}
