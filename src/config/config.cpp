/*
 * Converts Config to and from JSON. Text and trees both end up in read_json, so the same defaults
 * and checks apply to a file and to a patched tree. Writing goes through to_json in the same way,
 * and the pretty and compact forms differ only in their indent.
 */
#include "config/config.hpp"

#include "json/reader.hpp"
#include "util/json_or_null.hpp"

namespace tavrel {

using namespace json_text;

Config default_config()
{
    return {};
}

ReadResult<void> read_json(Value& v, Config& out)
{
    // Members are read into a local first, so a failed read leaves `out` untouched.
    Config c;
    TRY(v.read_record("Config",
        { defaulted("$schema", c.schema), defaulted("version", c.version), field("activeModelId", c.active_model_id),
            defaulted("runtime", c.runtime), defaulted("manager", c.manager), defaulted("paths", c.paths),
            defaulted("skills", c.skills), defaulted("logging", c.logging) }));
    out = std::move(c);
    return {};
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the
// members in the written file.
void to_json(nlohmann::ordered_json& j, Config const& c)
{
    j = nlohmann::ordered_json::object();
    j["$schema"] = c.schema;
    j["version"] = c.version;
    j["activeModelId"] = or_null(c.active_model_id);
    j["runtime"] = c.runtime;
    j["manager"] = c.manager;
    j["paths"] = c.paths;
    j["skills"] = c.skills;
    j["logging"] = c.logging;
}

ReadResult<Config> parse_config_json(std::string_view text)
{
    return read_text_as<Config>(text);
}

ReadResult<Config> config_from_json_value(nlohmann::json const& tree)
{
    return read_tree_as<Config>(tree);
}

ReadResult<Config> config_from_json_value(nlohmann::ordered_json const& tree)
{
    return read_tree_as<Config>(tree);
}

nlohmann::ordered_json config_to_json_value(Config const& config)
{
    // The implicit conversion to ordered_json calls the to_json above.
    return config;
}

// Texts read by our reader are valid UTF-8; anything else set in memory is written with
// U+FFFD in place of the bad bytes rather than failing the write.
std::string write_config_json(Config const& config)
{
    return config_to_json_value(config).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string config_to_compact_json(Config const& config)
{
    // An indent of -1 makes dump() write everything on one line.
    return config_to_json_value(config).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}
