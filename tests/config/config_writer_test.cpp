/*
 * Checks the JSON written for a configuration, as indented text, compact text and tree, and that
 * the reader takes each form back without loss. The default record is compared byte for byte,
 * while smaller checks cover escaping, nesting and key order. A record of extreme values then
 * makes the round trip through every form. Text that is not UTF-8 is the exception, since it comes
 * back changed.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tavrel;

namespace {

// A record with every field away from its default, odd texts included.
Config unusual_config()
{
    Config c;
    c.schema = "other/v9";
    c.version = 4294967295u;
    // Empty but present, which must not be written as null; the same holds for binary_path below.
    c.active_model_id = "";
    c.runtime.provider = "q\"uote\\back/slash é \x01\x1f\t";
    c.runtime.binary_path = "";
    c.runtime.host = "0.0.0.0";
    c.runtime.port = 65535;
    c.runtime.context_size = 0;
    c.runtime.threads = ThreadsConfig::of(0);
    c.runtime.gpu_layers = 4294967295u;
    c.runtime.extra_args = { "--flash-attn", "" };
    c.manager = { "::1", 0, false, true };
    // Six different letters, so a value that lands in the wrong path field shows up in the
    // comparison.
    c.paths = { "m", "r", "l", "s", "i", "a" };
    c.skills.enabled = false;
    c.skills.auto_detect = false;
    c.skills.overrides = { { "", "" }, { "code", "python" }, { "ключ", "значение" } };
    c.logging = { "", false };
    return c;
}

}

// Fixes the layout as well as the values: two spaces per level, empty lists and maps on one line,
// null for absent values, and no newline after the last brace.
TEST(ConfigWriter, DefaultFileIsByteExact)
{
    char const* expected = R"({
  "$schema": "tavrel.config/v1",
  "version": 1,
  "activeModelId": null,
  "runtime": {
    "provider": "llama.cpp",
    "binaryPath": null,
    "host": "127.0.0.1",
    "port": 11435,
    "contextSize": 8192,
    "threads": null,
    "gpuLayers": 0,
    "extraArgs": []
  },
  "manager": {
    "apiHost": "127.0.0.1",
    "apiPort": 11434,
    "autoStartRuntime": true,
    "telemetry": false
  },
  "paths": {
    "modelsDir": "",
    "runtimesDir": "",
    "logsDir": "",
    "skillsDir": "",
    "indexesDir": "",
    "adaptersDir": ""
  },
  "skills": {
    "enabled": true,
    "autoDetect": true,
    "overrides": {}
  },
  "logging": {
    "level": "info",
    "redactUserCode": true
  }
})";
    EXPECT_EQ(write_config_json(default_config()), expected);
}

TEST(ConfigWriter, CompactTextHasNoWhiteSpaceAndEscapesAsJsonRequires)
{
    Config c;
    c.active_model_id = "m";
    c.runtime.provider = "a\"b\\c/d é\x01\x1f\b\f\n\r\t";
    c.runtime.extra_args = { "x" };
    c.runtime.threads = ThreadsConfig::of(4);
    std::string compact = config_to_compact_json(c);
    std::string head
        = R"({"$schema":"tavrel.config/v1","version":1,"activeModelId":"m","runtime":{"provider":"a\"b\\c/d é\u0001\u001f\b\f\n\r\t",)";
    EXPECT_EQ(compact.substr(0, head.size()), head);
    EXPECT_NE(compact.find(R"("threads":4,"gpuLayers":0,"extraArgs":["x"]})"), std::string::npos) << compact;
    // The search starts at "manager" because the provider text before it contains a space of its
    // own.
    EXPECT_EQ(compact.find(' ', compact.find("\"manager\"")), std::string::npos) << compact;
}

TEST(ConfigWriter, NonEmptyListsAndMapsNestOneLevelDeeper)
{
    Config c;
    c.runtime.extra_args = { "--a" };
    c.skills.overrides = { { "k", "v" } };
    std::string pretty = write_config_json(c);
    // The match runs on through the closing braces, so it also shows that the list is the last key
    // of its section and that no comma follows it.
    EXPECT_NE(pretty.find("    \"extraArgs\": [\n      \"--a\"\n    ]\n  },"), std::string::npos) << pretty;
    EXPECT_NE(pretty.find("    \"overrides\": {\n      \"k\": \"v\"\n    }\n  },"), std::string::npos) << pretty;
}

TEST(ConfigWriter, EveryWrittenFormReadsBackEqual)
{
    for (Config const& c : { default_config(), unusual_config() }) {
        auto from_pretty = parse_config_json(write_config_json(c));
        ASSERT_TRUE(from_pretty) << from_pretty.error().to_string();
        EXPECT_EQ(*from_pretty, c);
        auto from_compact = parse_config_json(config_to_compact_json(c));
        ASSERT_TRUE(from_compact) << from_compact.error().to_string();
        EXPECT_EQ(*from_compact, c);
        auto from_tree = config_from_json_value(config_to_json_value(c));
        ASSERT_TRUE(from_tree) << from_tree.error().to_string();
        EXPECT_EQ(*from_tree, c);
        // Converting to nlohmann::json sorts the keys by name, so this shows that the reader does
        // not depend on the order the writer uses.
        auto from_sorted_tree = config_from_json_value(nlohmann::json(config_to_json_value(c)));
        ASSERT_TRUE(from_sorted_tree);
        EXPECT_EQ(*from_sorted_tree, c);
    }
}

TEST(ConfigWriter, TreeHoldsEveryKeyWithNullForAbsentValues)
{
    auto tree = config_to_json_value(default_config());
    std::vector<std::string> keys;
    for (auto const& item : tree.items())
        keys.push_back(item.key());
    // The expected order is that of the written file. A tree type that sorts its keys would put
    // activeModelId before runtime and version, and fail here.
    EXPECT_EQ(keys,
        (std::vector<std::string> { "$schema", "version", "activeModelId", "runtime", "manager", "paths", "skills",
            "logging" }));
    EXPECT_TRUE(tree["activeModelId"].is_null());
    EXPECT_TRUE(tree["runtime"]["binaryPath"].is_null());
    EXPECT_TRUE(tree["runtime"]["threads"].is_null());
    EXPECT_TRUE(tree["skills"]["overrides"].is_object());
}

// The byte 0xff cannot occur in UTF-8, and the reader refuses such text. The writer therefore puts
// U+FFFD, the bytes EF BF BD, in its place: the file stays readable, but the original byte is
// lost.
TEST(ConfigWriter, TextThatIsNotUtf8IsWrittenWithReplacementCharacters)
{
    Config c;
    c.runtime.binary_path = std::string("/opt/\xff/llama-server");
    auto back = parse_config_json(write_config_json(c));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->runtime.binary_path, "/opt/\xEF\xBF\xBD/llama-server");
}
