#pragma once

#include "db/committed_copy.hpp"
#include "db/records/skill_pack.hpp"

#include <memory>
#include <variant>
#include <vector>

namespace tavrel {

// The installed packs a chat chooses its system prompt from (the window's chat and the
// Manager API's alike), kept in memory: read in load order, then given from memory until a
// write to the packs' rows (an install, an uninstall, any other) has committed. A failed
// reading gives no packs, and the next chat reads again.
class ChatSkillPacks {
public:
    using Packs = std::shared_ptr<std::vector<SkillPack> const>;

    Packs get(DatabaseHandle&);

private:
    CommittedCopy<std::monostate, Packs> m_copy;
};

}
