/*
 * Gives a chat its skill packs through m_copy, whose loader reads them from the database; a failed
 * load is logged and yields an empty list.
 */
#include "skills/chat_skill_packs.hpp"

#include "db/skill_records.hpp"
#include "util/logged_failure.hpp"

namespace tavrel {

ChatSkillPacks::Packs ChatSkillPacks::get(DatabaseHandle& db)
{
    auto packs = m_copy.get(db, WatchedRows::SkillPacks, {}, [&]() -> Result<Packs> {
        // A failure here is only logged; the read below decides the result.
        log_if_failed(ensure_skill_packs_table(db), "Creating the skill packs' table for a chat");
        return std::make_shared<std::vector<SkillPack> const>(TRY(read_skill_packs(db)));
    });
    return value_or_logged(std::move(packs), "Loading the skill packs for a chat",
        std::make_shared<std::vector<SkillPack> const>());
}

}
