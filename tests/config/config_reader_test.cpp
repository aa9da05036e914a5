/*
 * Pins down which configuration documents are accepted, the exact error text for the others, and
 * where accepted values end up. The tables send each document through two routes:
 * parse_config_json reads the text directly, while json_text::parse_text followed by
 * config_from_json_value goes through a tree. In these tables both routes give the same message
 * apart from the position, which only the text route can name, except for arrays with too many
 * elements. The last test looks at the resulting fields, including the defaults for what a
 * document leaves out.
 */
#include "config/config.hpp"
#include "json/reader.hpp"

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

// The outcome of one document: "ok" or the reader's full error text.
std::string text_outcome(std::string const& text)
{
    // The text carries the position as well, so a case fails when the message is right but the
    // column has moved.
    auto r = parse_config_json(text);
    return r ? "ok" : r.error().to_string();
}

// Takes the same text through a generic tree first. A tree keeps no line or column, so errors from
// this route end without " at line ...". Text that does not parse gives the fixed word
// "unparsable", which keeps a syntax error in a table entry from passing as a verdict on the
// configuration.
std::string tree_outcome(std::string const& text)
{
    auto tree = json_text::parse_text(text);
    if (!tree)
        return "unparsable";
    auto r = config_from_json_value(*tree);
    return r ? "ok" : r.error().to_string();
}

// Holds bare pointers and owns nothing. Many entries point into the temporary string returned by
// in(), which lives until the end of the full expression, that is, until run_cases has returned.
// Storing such a table in a variable first would leave its pointers dangling.
struct Case {
    char const* text;
    char const* from_text;
    char const* from_tree; // nullptr: only text can say this (syntax, repeated keys)
};

// Wraps a section's body into a document.
std::string in(char const* section, std::string const& body)
{
    // Nothing is escaped, so section must be a plain key and body must be JSON already. The body
    // starts at column length + 5: after the 7 letters of "runtime" it starts at column 12, after
    // "paths" at column 10. The expected columns in the section tables build on this.
    return std::string("{\"") + section + "\":" + body + "}";
}

// Uses EXPECT and not ASSERT, so one run reports every case that differs, each with its document.
// The outcomes are std::string, so the comparison with the expected pointers is by content and not
// by address.
void run_cases(std::vector<Case> const& cases)
{
    for (auto const& c : cases) {
        EXPECT_EQ(text_outcome(c.text), c.from_text) << "text: " << c.text;
        // Repeated keys and syntax errors have no tree form to judge, so those cases check the
        // text route alone.
        if (c.from_tree) {
            EXPECT_EQ(tree_outcome(c.text), c.from_tree) << "tree: " << c.text;
        }
    }
}

}

// For a wrong scalar the column is that of its last character, counted from 1. In {"version":-1}
// the value takes columns 12 and 13, so the error is at 13. A repeated key is reported at the end
// of the second key, before its value is read: in {"version":1,"version":1} that is column 22.
// Empty input gives column 0, because no character has been read.
TEST(ConfigReader, DocumentFormAndTopLevelKeys)
{
    // A document may also be an array with the fields in order. The number in "invalid length 2"
    // is the index of the first element that may not be left out, not the length found: [] and
    // ["s",1] both report 2, since elements 0 and 1 have defaults but element 2 does not. The
    // later sections may be missing. With nine elements the text route stops at the ninth, while
    // the tree route knows the full count and reports 9. Unknown keys are ignored, but their
    // values must still be valid JSON.
    run_cases({
        { "{}", "ok", "ok" },
        { R"({"version":0})", "ok", "ok" },
        { R"({"version":4294967295})", "ok", "ok" },
        { R"({"version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 13",
            "invalid value: integer `-1`, expected u32" },
        { R"({"version":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 14",
            "invalid type: floating point `1.5`, expected u32" },
        { R"({"version":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 21",
            "invalid value: integer `4294967296`, expected u32" },
        { R"({"version":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 14",
            "invalid type: string \"1\", expected u32" },
        { R"({"$schema":null})", "invalid type: null, expected a string at line 1 column 15",
            "invalid type: null, expected a string" },
        { R"({"activeModelId":5})", "invalid type: integer `5`, expected a string at line 1 column 18",
            "invalid type: integer `5`, expected a string" },
        { R"(["s",1,null])", "ok", "ok" },
        { R"(["s",1])", "invalid length 2, expected struct Config with 8 elements at line 1 column 7",
            "invalid length 2, expected struct Config with 8 elements" },
        { "[]", "invalid length 2, expected struct Config with 8 elements at line 1 column 2",
            "invalid length 2, expected struct Config with 8 elements" },
        { R"(["s",1,null,{},{},{},{},{},9])", "trailing characters at line 1 column 28",
            "invalid length 9, expected fewer elements in array" },
        { "null", "invalid type: null, expected struct Config at line 1 column 4",
            "invalid type: null, expected struct Config" },
        { "7", "invalid type: integer `7`, expected struct Config at line 1 column 1",
            "invalid type: integer `7`, expected struct Config" },
        { R"("x")", "invalid type: string \"x\", expected struct Config at line 1 column 3",
            "invalid type: string \"x\", expected struct Config" },
        { "true", "invalid type: boolean `true`, expected struct Config at line 1 column 4",
            "invalid type: boolean `true`, expected struct Config" },
        { "", "EOF while parsing a value at line 1 column 0", nullptr },
        { " \n\t", "EOF while parsing a value at line 2 column 1", nullptr },
        { "{} x", "trailing characters at line 1 column 4", nullptr },
        { "{}\n\n\r\n", "ok", "ok" },
        { "\xEF\xBB\xBF{}", "expected value at line 1 column 1", nullptr },
        { R"({"version":1,"version":1})", "duplicate field `version` at line 1 column 22", nullptr },
        { R"({"unknown":{"deep":[1,{"x":null}]},"ActiveModelId":"m"})", "ok", "ok" },
        { R"({"unknown":[1,]})", "trailing comma at line 1 column 15", nullptr },
        { R"({"unknown":'a'})", "expected value at line 1 column 12", nullptr },
        { "{\"version\":1 // note\n}", "expected `,` or `}` at line 1 column 14", nullptr },
        { R"({"runtime":null})", "invalid type: null, expected struct RuntimeConfig at line 1 column 15",
            "invalid type: null, expected struct RuntimeConfig" },
        { R"({"manager":3})", "invalid type: integer `3`, expected struct ManagerConfig at line 1 column 12",
            "invalid type: integer `3`, expected struct ManagerConfig" },
        { R"({"paths":"p"})", "invalid type: string \"p\", expected struct PathsConfig at line 1 column 12",
            "invalid type: string \"p\", expected struct PathsConfig" },
        { R"({"skills":false})", "invalid type: boolean `false`, expected struct SkillsConfig at line 1 column 15",
            "invalid type: boolean `false`, expected struct SkillsConfig" },
        { R"({"logging":null})", "invalid type: null, expected struct LoggingConfig at line 1 column 15",
            "invalid type: null, expected struct LoggingConfig" },
    });
}

// The integer fields accept their whole unsigned range, so port 0 and 65535 pass and 65536 is an
// invalid value. Any number written as a floating point is an invalid type even if it is whole:
// 1e3 is refused and shown as 1000.0. Numbers in quotes are not converted. The section may be an
// array too, but element 1 must be present, if only as null, which is why both [] and ["p"] report
// length 1. The manager section has no such element and accepts [].
TEST(ConfigReader, RuntimeAndManagerSections)
{
    // A bad threads value gets one message whatever is wrong with it, and its column is one past
    // the value. In {"runtime":{"threads":-1}} the value ends at column 24 and the error names 25,
    // whereas the same -1 for port is reported at 21, its own last character. Broken syntax inside
    // the value comes first: [1,] gives the trailing comma error at 26. Null and 0 are both
    // accepted.
    run_cases({
        { in("runtime", "{}").c_str(), "ok", "ok" },
        { in("runtime", "[]").c_str(),
            "invalid length 1, expected struct RuntimeConfig with 8 elements at line 1 column 13",
            "invalid length 1, expected struct RuntimeConfig with 8 elements" },
        { in("runtime", R"(["p"])").c_str(),
            "invalid length 1, expected struct RuntimeConfig with 8 elements at line 1 column 16",
            "invalid length 1, expected struct RuntimeConfig with 8 elements" },
        { in("runtime", R"(["p",null])").c_str(), "ok", "ok" },
        { in("runtime", R"(["p",null,"h",1,2,null,3,[],9])").c_str(), "trailing characters at line 1 column 40",
            "invalid length 9, expected fewer elements in array" },
        { in("runtime", R"({"port":65535})").c_str(), "ok", "ok" },
        { in("runtime", R"({"port":0})").c_str(), "ok", "ok" },
        { in("runtime", R"({"port":65536})").c_str(),
            "invalid value: integer `65536`, expected u16 at line 1 column 24",
            "invalid value: integer `65536`, expected u16" },
        { in("runtime", R"({"port":-1})").c_str(), "invalid value: integer `-1`, expected u16 at line 1 column 21",
            "invalid value: integer `-1`, expected u16" },
        { in("runtime", R"({"port":11435.0})").c_str(),
            "invalid type: floating point `11435.0`, expected u16 at line 1 column 26",
            "invalid type: floating point `11435.0`, expected u16" },
        { in("runtime", R"({"port":1e3})").c_str(),
            "invalid type: floating point `1000.0`, expected u16 at line 1 column 22",
            "invalid type: floating point `1000.0`, expected u16" },
        { in("runtime", R"({"port":"11435"})").c_str(),
            "invalid type: string \"11435\", expected u16 at line 1 column 26",
            "invalid type: string \"11435\", expected u16" },
        { in("runtime", R"({"port":null})").c_str(), "invalid type: null, expected u16 at line 1 column 23",
            "invalid type: null, expected u16" },
        { in("runtime", R"({"Port":"x"})").c_str(), "ok", "ok" },
        { in("runtime", R"({"contextSize":4294967295,"gpuLayers":4294967295})").c_str(), "ok", "ok" },
        { in("runtime", R"({"gpuLayers":4294967296})").c_str(),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 34",
            "invalid value: integer `4294967296`, expected u32" },
        { in("runtime", R"({"host":null})").c_str(), "invalid type: null, expected a string at line 1 column 23",
            "invalid type: null, expected a string" },
        { in("runtime", R"({"extraArgs":null})").c_str(), "invalid type: null, expected a sequence at line 1 column 28",
            "invalid type: null, expected a sequence" },
        { in("runtime", R"({"extraArgs":["a",1]})").c_str(),
            "invalid type: integer `1`, expected a string at line 1 column 30",
            "invalid type: integer `1`, expected a string" },
        { in("runtime", R"({"port":1,"port":2})").c_str(), "duplicate field `port` at line 1 column 27", nullptr },
        { in("runtime", R"({"threads":null})").c_str(), "ok", "ok" },
        { in("runtime", R"({"threads":0})").c_str(), "ok", "ok" },
        { in("runtime", R"({"threads":-1})").c_str(),
            "data did not match any variant of untagged enum ThreadsConfig at line 1 column 25",
            "data did not match any variant of untagged enum ThreadsConfig" },
        { in("runtime", R"({"threads":2.5})").c_str(),
            "data did not match any variant of untagged enum ThreadsConfig at line 1 column 26",
            "data did not match any variant of untagged enum ThreadsConfig" },
        { in("runtime", R"({"threads":4.0})").c_str(),
            "data did not match any variant of untagged enum ThreadsConfig at line 1 column 26",
            "data did not match any variant of untagged enum ThreadsConfig" },
        { in("runtime", R"({"threads":4294967296})").c_str(),
            "data did not match any variant of untagged enum ThreadsConfig at line 1 column 33",
            "data did not match any variant of untagged enum ThreadsConfig" },
        { in("runtime", R"({"threads":"4"})").c_str(),
            "data did not match any variant of untagged enum ThreadsConfig at line 1 column 26",
            "data did not match any variant of untagged enum ThreadsConfig" },
        { in("runtime", R"({"threads":true})").c_str(),
            "data did not match any variant of untagged enum ThreadsConfig at line 1 column 27",
            "data did not match any variant of untagged enum ThreadsConfig" },
        { in("runtime", R"({"threads":[]})").c_str(),
            "data did not match any variant of untagged enum ThreadsConfig at line 1 column 25",
            "data did not match any variant of untagged enum ThreadsConfig" },
        { in("runtime", R"({"threads":{}})").c_str(),
            "data did not match any variant of untagged enum ThreadsConfig at line 1 column 25",
            "data did not match any variant of untagged enum ThreadsConfig" },
        { in("runtime", R"({"threads":[1,]})").c_str(), "trailing comma at line 1 column 26", nullptr },
        { in("manager", "{}").c_str(), "ok", "ok" },
        { in("manager", "[]").c_str(), "ok", "ok" },
        { in("manager", R"(["h",1,true,false,0])").c_str(), "trailing characters at line 1 column 30",
            "invalid length 5, expected fewer elements in array" },
        { in("manager", R"({"autoStartRuntime":1})").c_str(),
            "invalid type: integer `1`, expected a boolean at line 1 column 32",
            "invalid type: integer `1`, expected a boolean" },
        { in("manager", R"({"autoStartRuntime":"true"})").c_str(),
            "invalid type: string \"true\", expected a boolean at line 1 column 37",
            "invalid type: string \"true\", expected a boolean" },
        { in("manager", R"({"apiPort":70000})").c_str(),
            "invalid value: integer `70000`, expected u16 at line 1 column 27",
            "invalid value: integer `70000`, expected u16" },
        { in("manager", R"({"apiHost":null})").c_str(), "invalid type: null, expected a string at line 1 column 26",
            "invalid type: null, expected a string" },
    });
}

// These three sections accept an empty array, since each element has a default. An array that is
// too long is reported at the first character of the extra element: in the paths case "g" takes
// columns 35 to 37 and the error is at 35, unlike a wrong scalar, which is reported at its end.
TEST(ConfigReader, PathsSkillsAndLoggingSections)
{
    // A list or map in the wrong place is refused before its opening bracket is consumed, so the
    // column is that of the character before it. In {"skills":{"overrides":[]}} the bracket is at
    // column 24 and the error names 23, the colon. A null there is read first and reported at its
    // end. An empty key with an empty value is a legal override.
    run_cases({
        { in("paths", "[]").c_str(), "ok", "ok" },
        { in("paths", R"(["a","b","c","d","e","f","g"])").c_str(), "trailing characters at line 1 column 35",
            "invalid length 7, expected fewer elements in array" },
        { in("paths", R"({"modelsDir":3})").c_str(), "invalid type: integer `3`, expected a string at line 1 column 23",
            "invalid type: integer `3`, expected a string" },
        { in("paths", R"({"modelsDir":"a","modelsDir":"b"})").c_str(),
            "duplicate field `modelsDir` at line 1 column 37", nullptr },
        { in("skills", "[]").c_str(), "ok", "ok" },
        { in("skills", R"([true,true,{},1])").c_str(), "trailing characters at line 1 column 25",
            "invalid length 4, expected fewer elements in array" },
        { in("skills", R"({"enabled":0})").c_str(), "invalid type: integer `0`, expected a boolean at line 1 column 22",
            "invalid type: integer `0`, expected a boolean" },
        { in("skills", R"({"enabled":true,"enabled":true})").c_str(), "duplicate field `enabled` at line 1 column 35",
            nullptr },
        { in("skills", R"({"overrides":[]})").c_str(), "invalid type: sequence, expected a map at line 1 column 23",
            "invalid type: sequence, expected a map" },
        { in("skills", R"({"overrides":{"a":null}})").c_str(),
            "invalid type: null, expected a string at line 1 column 32", "invalid type: null, expected a string" },
        { in("skills", R"({"overrides":{"a":{}}})").c_str(), "invalid type: map, expected a string at line 1 column 28",
            "invalid type: map, expected a string" },
        { in("skills", R"({"overrides":{"":""}})").c_str(), "ok", "ok" },
        { in("logging", "[]").c_str(), "ok", "ok" },
        { in("logging", R"(["a",true,1])").c_str(), "trailing characters at line 1 column 22",
            "invalid length 3, expected fewer elements in array" },
        { in("logging", R"({"redactUserCode":"yes"})").c_str(),
            "invalid type: string \"yes\", expected a boolean at line 1 column 34",
            "invalid type: string \"yes\", expected a boolean" },
        { in("logging", R"({"level":"a","level":"b"})").c_str(), "duplicate field `level` at line 1 column 31",
            nullptr },
    });
}

// The results are dereferenced without a check, so these documents must all be ones the reader
// accepts; the tables above cover refusals.
TEST(ConfigReader, ValuesLandInTheirFields)
{
    EXPECT_EQ(*parse_config_json("{}"), default_config());
    // The document gives version 1 and a null model, which equal the defaults, so only the schema
    // may differ from a fresh Config.
    Config schema_only;
    schema_only.schema = "s";
    EXPECT_EQ(*parse_config_json("[\"s\",1,null]"), schema_only);

    // Keys match by exact case. If ActiveModelId were taken for the same key, the document would
    // be refused as a repeat or end up with "x".
    auto active = *parse_config_json(R"({"activeModelId":"m","ActiveModelId":"x","extra":1})");
    EXPECT_EQ(active.active_model_id, "m");
    // An empty string counts as a value that is present, while null means absent. Code that treats
    // the two alike would lose this difference on the next save.
    EXPECT_EQ(parse_config_json(R"({"activeModelId":""})")->active_model_id, std::optional<std::string>(""));
    EXPECT_EQ(parse_config_json(R"({"activeModelId":null})")->active_model_id, std::nullopt);
    // Neither the schema text nor the version is compared with a supported one; the reader takes
    // both as given.
    EXPECT_EQ(parse_config_json(R"({"$schema":"other","version":7})")->schema, "other");

    // The array stops after two of eight elements, so host and the rest must come from the
    // defaults.
    auto runtime = parse_config_json(R"({"runtime":["p",null]})")->runtime;
    EXPECT_EQ(runtime.provider, "p");
    EXPECT_EQ(runtime.binary_path, std::nullopt);
    EXPECT_EQ(runtime.host, "127.0.0.1");
    EXPECT_EQ(parse_config_json(R"({"runtime":{"binaryPath":""}})")->runtime.binary_path,
        std::optional<std::string>(""));
    // An explicit 0 is kept as a number and must not turn into the absent form that null gives.
    EXPECT_EQ(parse_config_json(R"({"runtime":{"threads":0}})")->runtime.threads, ThreadsConfig::of(0));
    // The misspelt key is skipped, so the port keeps its default of 11435 and does not become 1.
    EXPECT_EQ(parse_config_json(R"({"runtime":{"Port":1}})")->runtime.port, 11435);

    // Each section is given only in part, three as arrays and one as an object, so a reader that
    // cleared the remaining fields instead of keeping their defaults would be caught. The line
    // break in the literal is ordinary JSON white space.
    auto sections = *parse_config_json(R"({"paths":["m"],"skills":[false],"logging":[""],
        "manager":{"apiPort":1,"autoStartRuntime":false}})");
    EXPECT_EQ(sections.paths.models_dir, "m");
    EXPECT_EQ(sections.paths.runtimes_dir, "");
    // The given false differs from the default true, so this shows that element 0 was really
    // stored, while auto_detect beside it keeps its default.
    EXPECT_FALSE(sections.skills.enabled);
    EXPECT_TRUE(sections.skills.auto_detect);
    EXPECT_EQ(sections.logging.level, "");
    EXPECT_TRUE(sections.logging.redact_user_code);
    EXPECT_EQ(sections.manager.api_port, 1);
    EXPECT_FALSE(sections.manager.auto_start_runtime);
    EXPECT_EQ(sections.manager.api_host, "127.0.0.1");

    // Override keys are data and not fields, so a repeat is no error here: the later "2" replaces
    // "1". A repeated field name such as enabled is refused instead.
    auto overrides = parse_config_json(R"({"skills":{"overrides":{"k":"1","":"","k":"2"}}})")->skills.overrides;
    EXPECT_EQ(overrides, (std::map<std::string, std::string> { { "", "" }, { "k", "2" } }));
}
