/*
 * Holds the process-wide pack limits behind a getter, with a setter for tests to replace them.
 */
#include "skills/skill_pack_limits.hpp"

#include "util/test_override.hpp"

namespace tavrel {

namespace {
TestOverride<SkillPackLimits> limits;
}

SkillPackLimits skill_pack_limits() { return limits.get(); }

void set_skill_pack_limits_for_testing(std::optional<SkillPackLimits> value) { limits.set(value); }

}
