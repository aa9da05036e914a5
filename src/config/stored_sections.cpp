/*
 * Reads and writes the paths, skills and logging settings as JSON records. Each reader fills a
 * local and hands it over only when the whole record succeeded, so a failed read leaves the
 * caller's struct untouched. Each writer rebuilds its object from nothing under the same keys the
 * reader uses, in a fixed order.
 */
#include "config/stored_sections.hpp"

#include "json/reader.hpp"

namespace tavrel {

using namespace json_text;

SkillsConfig default_skills_config()
{
    return {};
}

LoggingConfig default_logging_config()
{
    return {};
}

ReadResult<void> read_json(Value& v, PathsConfig& out)
{
    PathsConfig p;
    TRY(v.read_record("PathsConfig",
        { defaulted("modelsDir", p.models_dir), defaulted("runtimesDir", p.runtimes_dir),
            defaulted("logsDir", p.logs_dir), defaulted("skillsDir", p.skills_dir),
            defaulted("indexesDir", p.indexes_dir), defaulted("adaptersDir", p.adapters_dir) }));
    out = std::move(p);
    return {};
}

ReadResult<void> read_json(Value& v, SkillsConfig& out)
{
    // Starts with both switches on and no overrides, the same values default_skills_config()
    // returns.
    SkillsConfig s;
    TRY(v.read_record("SkillsConfig",
        { defaulted("enabled", s.enabled), defaulted("autoDetect", s.auto_detect),
            defaulted("overrides", s.overrides) }));
    out = std::move(s);
    return {};
}

ReadResult<void> read_json(Value& v, LoggingConfig& out)
{
    LoggingConfig l;
    TRY(v.read_record("LoggingConfig",
        { defaulted("level", l.level), defaulted("redactUserCode", l.redact_user_code) }));
    out = std::move(l);
    return {};
}

void to_json(nlohmann::ordered_json& j, PathsConfig const& p)
{
    j = nlohmann::ordered_json::object();
    j["modelsDir"] = p.models_dir;
    j["runtimesDir"] = p.runtimes_dir;
    j["logsDir"] = p.logs_dir;
    j["skillsDir"] = p.skills_dir;
    j["indexesDir"] = p.indexes_dir;
    j["adaptersDir"] = p.adapters_dir;
}

void to_json(nlohmann::ordered_json& j, SkillsConfig const& s)
{
    j = nlohmann::ordered_json::object();
    j["enabled"] = s.enabled;
    j["autoDetect"] = s.auto_detect;
    // Set before the loop so that an empty map is still written as an empty object. The map
    // iterates in key order, so overrides read as "b", "a" are written back as "a", "b".
    j["overrides"] = nlohmann::ordered_json::object();
    for (auto const& [key, value] : s.overrides)
        j["overrides"][key] = value;
}

void to_json(nlohmann::ordered_json& j, LoggingConfig const& l)
{
    j = nlohmann::ordered_json::object();
    j["level"] = l.level;
    j["redactUserCode"] = l.redact_user_code;
}

}
