#include "skills/system_prompt.hpp"

#include "skills/chat_skill_packs.hpp"

namespace tavrel {

// A copy of its own, so read afresh.
std::vector<SkillPack> load_skill_packs_for_chat(DatabaseHandle& db)
{
    return *ChatSkillPacks().get(db);
}

}
