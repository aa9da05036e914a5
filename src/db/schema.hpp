#pragma once

#include <string_view>

namespace tavrel {

// The start-up script: twelve tables and one index, each created only when missing.
extern std::string_view const SCHEMA_SCRIPT;
extern std::string_view const SCHEMA_VERSION_INSERT;
// Created on demand, not at start-up.
extern std::string_view const SKILL_PACKS_TABLE;

}
