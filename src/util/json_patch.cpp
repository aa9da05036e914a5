/*
 * Merges one JSON object into another by recursion, going down only where the patch holds an
 * object.
 */
#include "util/json_patch.hpp"

#include <nlohmann/json.hpp>

namespace tavrel {

void merge_json_patch(nlohmann::ordered_json& target, nlohmann::ordered_json const& patch)
{
    if (!target.is_object() || !patch.is_object())
        return;
    for (auto const& [key, value] : patch.items()) {
        if (!value.is_object()) {
            // A null is stored like any other value: patch {"a":null} sets "a" to null and does
            // not remove it.
            target[key] = value;
            continue;
        }
        auto it = target.find(key);
        if (it == target.end()) {
            target[key] = nlohmann::ordered_json::object();
            merge_json_patch(target[key], value);
        } else if (it->is_object()) {
            merge_json_patch(*it, value);
        }
    }
}

}
