#pragma once

#include "json/value_fwd.hpp"

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace tavrel {

// The `paths`, `skills` and `logging` sections: read, kept and written back; the program
// itself uses DataPaths, its own skill choice and no log sink.
struct PathsConfig {
    std::string models_dir;
    std::string runtimes_dir;
    std::string logs_dir;
    std::string skills_dir;
    std::string indexes_dir;
    std::string adapters_dir;

    bool operator==(PathsConfig const&) const = default;
};

struct SkillsConfig {
    bool enabled = true;
    bool auto_detect = true;
    std::map<std::string, std::string> overrides;

    bool operator==(SkillsConfig const&) const = default;
};

struct LoggingConfig {
    std::string level = "info";
    bool redact_user_code = true;

    bool operator==(LoggingConfig const&) const = default;
};

SkillsConfig default_skills_config();
LoggingConfig default_logging_config();

json_text::ReadResult<void> read_json(json_text::Value&, PathsConfig&);
json_text::ReadResult<void> read_json(json_text::Value&, SkillsConfig&);
json_text::ReadResult<void> read_json(json_text::Value&, LoggingConfig&);
void to_json(nlohmann::ordered_json&, PathsConfig const&);
void to_json(nlohmann::ordered_json&, SkillsConfig const&);
void to_json(nlohmann::ordered_json&, LoggingConfig const&);

}
