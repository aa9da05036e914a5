#pragma once

#include "config/runtime_config.hpp"
#include "config/stored_sections.hpp"
#include "json/value_fwd.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

// The contents of config.json. Every key may be left out of an object and takes the
// default below; an array gives the keys in this order and needs at least three elements.
struct Config {
    std::string schema = "tavrel.config/v1";    // "$schema", kept as read
    uint32_t version = 1;                       // kept as read
    std::optional<std::string> active_model_id; // absent (null) = no active model; "" is an id
    RuntimeConfig runtime;
    ManagerConfig manager;
    PathsConfig paths;
    SkillsConfig skills;
    LoggingConfig logging;

    bool operator==(Config const&) const = default;
};

Config default_config();

// Reads config.json's text: exactly one document, strict JSON, nothing but white space after it.
json_text::ReadResult<Config> parse_config_json(std::string_view text);
// Reads a tree (update_config's patched configuration); the messages carry no place.
json_text::ReadResult<Config> config_from_json_value(nlohmann::json const& tree);
json_text::ReadResult<Config> config_from_json_value(nlohmann::ordered_json const& tree);

// The eight members in file order; an absent activeModelId is null.
nlohmann::ordered_json config_to_json_value(Config const&);
// The text of config.json: two-space indent, no line break after the final brace.
std::string write_config_json(Config const&);
// The same members with no white space, for command replies.
std::string config_to_compact_json(Config const&);

json_text::ReadResult<void> read_json(json_text::Value&, Config&);
void to_json(nlohmann::ordered_json&, Config const&);

}
