#pragma once

#include <nlohmann/json_fwd.hpp>

namespace tavrel {

// Merges patch into target in place: objects merge member by member (a member that is not
// an object on the target side stays and the patch value is dropped); any other value
// replaces. Non-object target or patch: nothing changes.
void merge_json_patch(nlohmann::ordered_json& target, nlohmann::ordered_json const& patch);

}
