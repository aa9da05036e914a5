/*
 * Checks the JSON reader through small record types and tables that pair a text with the exact
 * error it must give. Each record has a read_json overload that lists its fields, and the reader
 * templates reach it by type. The helpers text_error and tree_error turn a read into one string,
 * the first straight from text with line and column, the second from a parsed tree that has no
 * places. Later tests leave the records aside and call the parser, the number readers and the
 * depth check directly. The tests share no state and can run in any order.
 */
#include "json/reader.hpp"

#include <gtest/gtest.h>

using namespace tavrel;
using namespace tavrel::json_text;

namespace {

// The smallest record: one required field, so that errors about the record itself are easy to tell
// apart.
struct Switch {
    std::string model_id;
};

// A member given with field() must be present. Unknown keys are skipped, and the record may also
// be written as an array, so ["phi-3-mini"] reads like {"modelId":"phi-3-mini"}.
ReadResult<void> read_json(Value& v, Switch& s)
{
    return v.read_record("SwitchModelRequest", { field("modelId", s.model_id) });
}

struct Message {
    std::string role;
    std::string content;
};

// The order of the list is also the order of the array form: ["user","hi"] sets role, then
// content. Swapping the two would silently change what such an array means.
ReadResult<void> read_json(Value& v, Message& m)
{
    return v.read_record("ChatMessage", { field("role", m.role), field("content", m.content) });
}

struct Chat {
    std::vector<Message> messages;
    std::optional<std::string> hint;
    bool stream = true;
};

// A defaulted member keeps its initial value when it is absent, so [[]] reads with stream still
// true. Null is fine for hint, which is optional, but is refused for stream, which is a plain
// bool.
ReadResult<void> read_json(Value& v, Chat& c)
{
    return v.read_record("ChatRequest",
        { field("messages", c.messages), defaulted("hint", c.hint), defaulted("stream", c.stream) });
}

// An untagged "null or a count" alternative, as configuration files use.
struct Threads {
    std::optional<uint32_t> count;
};

// The alternatives are tried in order and the first that succeeds wins. When both fail, their own
// messages are dropped for a single one that names ThreadsConfig, so "not null" does not reach the
// caller.
ReadResult<Threads> read_threads(Value& v)
{
    return v.read_untagged<Threads>("ThreadsConfig",
        { [](Value& a) -> ReadResult<Threads> {
             // A value other than null makes this false, and the error returned below sends the
             // reader on to the next alternative. TRY hands a failure of take_null itself straight
             // back.
             if (TRY(a.take_null()))
                 return Threads {};
             return tl::unexpected(a.error("not null"));
         },
            [](Value& a) -> ReadResult<Threads> { return Threads { TRY(a.read_u32()) }; } });
}

struct WithThreads {
    Threads threads;
    uint16_t port = 1;
};

ReadResult<void> read_json(Value& v, WithThreads& w)
{
    // Threads has no read_json overload of its own, so its reader is passed along with the member.
    return v.read_record("Runtime", { defaulted("threads", w.threads, read_threads), defaulted("port", w.port) });
}

// A JSON text and the full error text it gives ("ok" when it is read).
struct TextCase {
    char const* text;
    char const* error;
};

// Includes the path to the failing member, such as "messages[0]: ", in front of the message and
// its place.
template<typename T>
std::string text_error(std::string_view text, TextOptions options = {})
{
    auto r = read_text_as<T>(text, options);
    return r ? "ok" : r.error().to_string_with_path();
}

// Parses first and reads the tree afterwards. The "unparsable" prefix keeps a syntax error in a
// test's own text from passing for an error of the tree reader.
template<typename T>
std::string tree_error(std::string_view text)
{
    auto tree = parse_text(text);
    if (!tree)
        return "unparsable: " + tree.error().to_string();
    auto r = read_tree_as<T>(*tree);
    return r ? "ok" : r.error().to_string_with_path();
}

}

TEST(JsonReader, RecordErrorsNameTheFieldAndThePlace)
{
    // Columns count from 1 and mostly point at the last character read. In {"modelId": null} the
    // null fills columns 13 to 16, so the error is at 16. A missing field is noticed only at the
    // closing brace, and a duplicate one right after its second key, before its value. Names are
    // compared with case, and skipped members must still be valid JSON.
    TextCase const cases[] = {
        { "{}", "missing field `modelId` at line 1 column 2" },
        { R"({"modelId": null})", "modelId: invalid type: null, expected a string at line 1 column 16" },
        { R"({"modelId":"a","modelId":"b"})", "duplicate field `modelId` at line 1 column 24" },
        { "[]", "invalid length 0, expected struct SwitchModelRequest with 1 element at line 1 column 2" },
        { R"(["a","b"])", "trailing characters at line 1 column 6" },
        { R"(["a",])", "trailing comma at line 1 column 6" },
        { "", "EOF while parsing a value at line 1 column 0" },
        { "  \n ", "EOF while parsing a value at line 2 column 1" },
        { "null", "invalid type: null, expected struct SwitchModelRequest at line 1 column 4" },
        { R"("x")", "invalid type: string \"x\", expected struct SwitchModelRequest at line 1 column 3" },
        { "\xEF\xBB\xBF{}", "expected value at line 1 column 1" },
        { R"({"ModelId":"a"})", "missing field `modelId` at line 1 column 15" },
        { R"({"modelId":"a"} x)", "trailing characters at line 1 column 17" },
        { R"({"modelId":"a","other":{"deep":[1,2,{"x":null}]}})", "ok" },
        { R"({"modelId":"a","other":[1,]})", "other: trailing comma at line 1 column 27" },
        { R"(["phi-3-mini"])", "ok" },
        { R"({"modelId":"a"}  )"
          "\n\r\t",
            "ok" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_error<Switch>(c.text), c.error) << c.text;
}

TEST(JsonReader, NestedFailuresCarryTheirPath)
{
    // The path names each list index and member on the way down, with indexes from 0. A scalar of
    // the wrong type is placed at its end, but a map or list at the character before its opening
    // bracket, since it is refused before being entered: for {"messages":{}} that is the colon at
    // column 12.
    TextCase const cases[] = {
        { R"({"messages":[{"role":"user"}]})", "messages[0]: missing field `content` at line 1 column 28" },
        { R"({"messages":[],"stream":null})", "stream: invalid type: null, expected a boolean at line 1 column 28" },
        { R"({"Messages":[]})", "missing field `messages` at line 1 column 15" },
        { R"({"messages":[["user","hi"],["a"]]})",
            "messages[1]: invalid length 1, expected struct ChatMessage with 2 elements at line 1 column 32" },
        { R"({"messages":[{"role":"u","content":5}]})",
            "messages[0].content: invalid type: integer `5`, expected a string at line 1 column 36" },
        { R"({"messages":{}})", "messages: invalid type: map, expected a sequence at line 1 column 12" },
        { R"({"messages":[],"hint":null,"stream":false})", "ok" },
        { R"([[]])", "ok" },
        { R"([])", "invalid length 0, expected struct ChatRequest with 3 elements at line 1 column 2" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_error<Chat>(c.text), c.error) << c.text;
}

TEST(JsonReader, TreeReaderGivesTheSameMessagesWithoutPlaces)
{
    // The texts largely repeat those above, minus the line and column. An array with more elements
    // than the record has fields is reported here as too long, where the text reader speaks of
    // trailing characters.
    TextCase const cases[] = {
        { "{}", "missing field `messages`" },
        { R"({"messages":[{"role":"user"}]})", "messages[0]: missing field `content`" },
        { R"({"messages":[],"stream":null})", "stream: invalid type: null, expected a boolean" },
        { R"({"messages":[],"stream":1.5})", "stream: invalid type: floating point `1.5`, expected a boolean" },
        { R"([[],null,true,4])", "invalid length 4, expected fewer elements in array" },
        { "7", "invalid type: integer `7`, expected struct ChatRequest" },
        { R"([[],"x",false])", "ok" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(tree_error<Chat>(c.text), c.error) << c.text;
    // Ordered trees are read in key order too.
    auto ordered = *parse_text_ordered(R"({"stream":1,"messages":7})");
    // The text has stream first, and both members are wrong. The error names messages, which shows
    // that the members were visited by sorted key and not as written.
    EXPECT_EQ(read_tree_as<Chat>(ordered).error().to_string_with_path(),
        "messages: invalid type: integer `7`, expected a sequence");
}

TEST(JsonReader, IntegersAreRangeCheckedAndNeverFractions)
{
    // How a number is written decides its type: a point or an exponent makes it floating point, so
    // 11435.0 and 1e3 are refused although they are whole. So does -0, as an integer cannot keep
    // the sign of zero. 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer
    // holds, and so becomes floating point too.
    TextCase const cases[] = {
        { "65535", "ok" },
        { "0", "ok" },
        { "70000", "invalid value: integer `70000`, expected u16 at line 1 column 5" },
        { "-1", "invalid value: integer `-1`, expected u16 at line 1 column 2" },
        { "1.5", "invalid type: floating point `1.5`, expected u16 at line 1 column 3" },
        { "11435.0", "invalid type: floating point `11435.0`, expected u16 at line 1 column 7" },
        { "1e3", "invalid type: floating point `1000.0`, expected u16 at line 1 column 3" },
        { "-0", "invalid type: floating point `-0.0`, expected u16 at line 1 column 2" },
        { "18446744073709551616",
            "invalid type: floating point `1.8446744073709552e19`, expected u16 at line 1 column 20" },
        { "\"5\"", "invalid type: string \"5\", expected u16 at line 1 column 3" },
        { "true", "invalid type: boolean `true`, expected u16 at line 1 column 4" },
        { "[1]", "invalid type: sequence, expected u16 at line 1 column 0" },
    };
    for (auto const& c : cases) {
        auto r = read_text(c.text, [](Value& v) { return v.read_u16(); });
        EXPECT_EQ(r ? "ok" : r.error().to_string(), c.error) << c.text;
    }
    // The largest 32-bit value is 2^32 - 1 = 4294967295; the next one must fail instead of
    // wrapping round to 0.
    EXPECT_EQ(*read_text("4294967295", [](Value& v) { return v.read_u32(); }), 4294967295u);
    EXPECT_EQ(read_text("4294967296", [](Value& v) { return v.read_u32(); }).error().message(),
        "invalid value: integer `4294967296`, expected u32");
    // -2^63 is the lowest signed 64-bit value. Its positive counterpart, 2^63, is one too many for
    // i64 but still fits an unsigned 64-bit integer, so the message calls it an integer.
    EXPECT_EQ(*read_text("-9223372036854775808", [](Value& v) { return v.read_i64(); }), INT64_MIN);
    EXPECT_EQ(read_text("9223372036854775808", [](Value& v) { return v.read_i64(); }).error().message(),
        "invalid value: integer `9223372036854775808`, expected i64");
    // Only the integer readers are strict about the written form; a whole number is welcome where
    // a double is read.
    EXPECT_EQ(*read_text("2", [](Value& v) { return v.read_f64(); }), 2.0);
}

TEST(JsonReader, SyntaxErrorsAreWordedAndPlacedLikeSerde)
{
    TextCase const cases[] = {
        { "{", "EOF while parsing an object at line 1 column 1" },
        { "{1", "key must be a string at line 1 column 2" },
        { R"({"a")", "EOF while parsing an object at line 1 column 4" },
        { R"({"a" 1)", "expected `:` at line 1 column 6" },
        { R"({"a":)", "EOF while parsing a value at line 1 column 5" },
        { R"({"a":1)", "EOF while parsing an object at line 1 column 6" },
        { R"({"a":1 1)", "expected `,` or `}` at line 1 column 8" },
        { R"({"a":1,)", "EOF while parsing a value at line 1 column 7" },
        { R"({"a":1,})", "trailing comma at line 1 column 8" },
        { "{}a", "trailing characters at line 1 column 3" },
        { "[", "EOF while parsing a list at line 1 column 1" },
        { "[1", "EOF while parsing a list at line 1 column 2" },
        { "[1,", "EOF while parsing a value at line 1 column 3" },
        { "[1,]", "trailing comma at line 1 column 4" },
        { "[1 2]", "expected `,` or `]` at line 1 column 4" },
        { "+", "expected value at line 1 column 1" },
        { "-", "EOF while parsing a value at line 1 column 1" },
        { "00", "invalid number at line 1 column 2" },
        { "0x80", "trailing characters at line 1 column 2" },
        { "1.", "EOF while parsing a value at line 1 column 2" },
        { "1.a", "invalid number at line 1 column 3" },
        { "1e+", "EOF while parsing a value at line 1 column 3" },
        { "100e777777777777777777777777777", "number out of range at line 1 column 14" },
        { "1e400", "number out of range at line 1 column 5" },
        { "0e777777777777777777777777777", "ok" },
        { "tru", "EOF while parsing a value at line 1 column 3" },
        { "trux", "expected ident at line 1 column 4" },
        { "\"", "EOF while parsing a string at line 1 column 1" },
        { "\"lol", "EOF while parsing a string at line 1 column 4" },
        { "\"\n\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0" },
        { R"("\x")", "invalid escape at line 1 column 3" },
        { R"("\u12")", "EOF while parsing a string at line 1 column 6" },
        { R"("\u12x4")", "invalid escape at line 1 column 6" },
        { R"("\uD83C\uFFFF")", "lone leading surrogate in hex escape at line 1 column 13" },
        { R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7" },
        { R"("\uD83Cx")", "unexpected end of hex escape at line 1 column 7" },
        { "\"\xff\"", "invalid unicode code point at line 1 column 3" },
        { "{\n  \"a\": 1,\n}", "trailing comma at line 3 column 1" },
        { "// c\n{}", "expected value at line 1 column 1" },
        { "{'a':1}", "key must be a string at line 1 column 2" },
    };
    for (auto const& c : cases) {
        auto r = parse_text(c.text);
        EXPECT_EQ(r ? "ok" : r.error().to_string(), c.error) << c.text;
        // Text that ends too early counts as a syntax error as well, not as a kind of its own.
        if (!r) {
            EXPECT_TRUE(r.error().is_syntax()) << c.text;
        }
    }
}

TEST(JsonReader, NestingStopsAtLevel128)
{
    // Gives a well-formed text, such as [[[]]] for 3, so that depth is the only thing that can be
    // wrong with it.
    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // 127 levels are the most that pass. The opening bracket of level 128 is refused as soon as it
    // is read, which puts the error at column 128.
    EXPECT_TRUE(parse_text(nested(127)));
    auto r = parse_text(nested(128));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "recursion limit exceeded at line 1 column 128");
    // Values of skipped members count too.
    auto body = R"({"modelId":"a","x":)" + nested(127) + "}";
    // The outer object is level 1, so the 127 brackets reach level 128. They start at column 20,
    // after 19 characters, and the last of them is at 19 + 127 = 146.
    auto error = text_error<Switch>(body);
    EXPECT_TRUE(error.starts_with("x[0][0]")) << error;
    EXPECT_TRUE(error.ends_with("]: recursion limit exceeded at line 1 column 146")) << error;
    // Far past the limit, in every reader, objects and arrays alike: an error, not a crash.
    std::string deep;
    // Each round adds two levels in six characters. The 128th opening is therefore the bracket
    // that ends round 64, at column 64 * 6 = 384.
    for (int i = 0; i < 100000; ++i)
        deep += R"({"a":[)";
    EXPECT_EQ(parse_text(deep).error().to_string(),
        "recursion limit exceeded at line 1 column 384"); // the 128th opening
    EXPECT_FALSE(parse_text_ordered(deep));
    EXPECT_FALSE(text_error<Switch>(R"({"modelId":"a","x":)" + deep).empty());
}

TEST(JsonReader, NestingDepthOfATree)
{
    // A bare scalar has depth 0, and each array around it adds 1.
    nlohmann::ordered_json tree = 1;
    EXPECT_FALSE(nested_deeper_than(tree, 0));
    for (int levels = 1; levels <= 3; ++levels) {
        // Wraps the previous tree once more: [0,1], then [0,[0,1]]. The deep part sits behind a 0,
        // so a check that looked only at the first element would miss it. Testing levels - 1 and
        // levels pins the depth from both sides.
        tree = nlohmann::ordered_json::array({ 0, tree });
        EXPECT_TRUE(nested_deeper_than(tree, levels - 1)) << levels;
        EXPECT_FALSE(nested_deeper_than(tree, levels)) << levels;
    }
}

TEST(JsonReader, UntaggedAlternativesFailWithOneMessage)
{
    // Type and range failures, like -1, 4.0 and "4", all end in the same message. A syntax error
    // inside the value is different: for [1,] the trailing comma is reported itself, as no
    // alternative could read such text.
    TextCase const cases[] = {
        { R"({"threads":null})", "ok" },
        { R"({"threads":0})", "ok" },
        { R"({"threads":-1})",
            "threads: data did not match any variant of untagged enum ThreadsConfig at line 1 column 14" },
        { R"({"threads":4.0,"port":2})",
            "threads: data did not match any variant of untagged enum ThreadsConfig at line 1 column 14" },
        { R"({"threads":"4"})",
            "threads: data did not match any variant of untagged enum ThreadsConfig at line 1 column 15" },
        { R"({"threads":[1,]})", "threads: trailing comma at line 1 column 15" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_error<WithThreads>(c.text), c.error) << c.text;
    // The table shows only that a value is accepted; this shows that the count arrives through the
    // second alternative.
    auto w = read_text_as<WithThreads>(R"({"threads":7})");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->threads.count, 7u);
    EXPECT_EQ(tree_error<WithThreads>(R"({"threads":true})"),
        "threads: data did not match any variant of untagged enum ThreadsConfig");
}

TEST(JsonReader, TreesKeepValuesAndOrderAsAsked)
{
    auto sorted = parse_text(R"({"b":1,"a":2,"a":3,"s":"\u00e9\ud83d\ude00","n":[-5,1.5,null,true]})");
    ASSERT_TRUE(sorted);
    EXPECT_EQ(sorted->dump(), R"({"a":3,"b":1,"n":[-5,1.5,null,true],"s":"é😀"})");
    auto ordered = parse_text_ordered(R"({"b":1,"a":2,"a":3})");
    ASSERT_TRUE(ordered);
    // The repeated key keeps its first position but takes its last value: "a" stays behind "b" and
    // holds 3, not 2.
    EXPECT_EQ(ordered->dump(), R"({"b":1,"a":3})");
    // With the option set, reading stops after the first complete value. By default the same text
    // fails with "trailing characters".
    EXPECT_TRUE(parse_text(R"({"a":1} rest)", { .allow_trailing_bytes = true }));
}

TEST(JsonReader, MapsAndListsReadByType)
{
    using StringMap = std::map<std::string, std::string>;
    // In a map a repeated key is no error and the later value replaces the earlier one, unlike in
    // a record, where it is a duplicate field. An empty key is an ordinary key.
    auto map = read_text_as<StringMap>(R"({"k":"1","":"","k":"2"})");
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, (StringMap { { "", "" }, { "k", "2" } }));
    // For a map the path names the key, where for a list it gives the index in brackets.
    EXPECT_EQ(read_text_as<StringMap>(R"({"k":null})").error().to_string_with_path(),
        "k: invalid type: null, expected a string at line 1 column 9");
    EXPECT_EQ(read_text_as<StringMap>("[]").error().to_string(),
        "invalid type: sequence, expected a map at line 1 column 0");
    EXPECT_EQ(read_text_as<std::vector<std::string>>(R"(["a",1])").error().to_string_with_path(),
        "[1]: invalid type: integer `1`, expected a string at line 1 column 6");
    auto opt = read_text_as<std::optional<std::string>>("null");
    // Two layers are checked: the outer one says that the read succeeded, the inner one that null
    // became an empty optional.
    ASSERT_TRUE(opt);
    EXPECT_FALSE(opt->has_value());
}

TEST(JsonReader, UnexpectedValuesAreDescribedLikeSerde)
{
    struct Case {
        Tree value;
        char const* text;
    };
    Case const cases[] = {
        { nullptr, "null" },
        { false, "boolean `false`" },
        { 42, "integer `42`" },
        { -7, "integer `-7`" },
        { 4.0, "floating point `4.0`" },
        { 1e20, "floating point `1e20`" },
        { 1.5e-7, "floating point `1.5e-7`" },
        { 0.001, "floating point `0.001`" },
        { 123456.789, "floating point `123456.789`" },
        { "a\"b\\\n\x7f", "string \"a\\\"b\\\\\\n\\u{7f}\"" },
        { "é", "string \"é\"" },
        { Tree::array(), "sequence" },
        { Tree::object(), "map" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(unexpected_description(c.value), c.text) << c.value.dump();
}
