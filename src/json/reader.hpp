#pragma once

// The program's one strict JSON reader. Every document that comes in (config.json, user
// settings, Manager API bodies, cloud replies, registry entries) is read through it, so
// that all of them follow the same rules and word their errors the same way:
//
//  - exactly one document; only white space (space, tab, line feed, carriage return) may
//    follow it, unless TextOptions::allow_trailing_bytes; a byte-order mark is not white space;
//  - no conversion between JSON types; integers are range-checked and never fractions;
//  - records in keyed form (an object) or positional form (an array), unknown keys skipped,
//    a known key twice rejected, defaults for missing keys;
//  - errors worded like serde_json ("missing field `modelId`", "invalid type: null,
//    expected a string", "trailing characters", "EOF while parsing an object", …), followed
//    by " at line L column C" when read from text; the same messages without a place when
//    read from a tree. Error::to_string_with_path() adds "messages[0]: " where wanted.
//
// Writing stays with nlohmann-json.
//
// Example: a record with a required text, a defaulted flag and a nested list.
//
//     struct ChatMessage { std::string role; std::string content; };
//     struct ChatRequest { std::vector<ChatMessage> messages; bool stream = true; };
//
//     json_text::ReadResult<void> read_json(json_text::Value& v, ChatMessage& m)
//     {
//         return v.read_record("ChatMessage", { json_text::field("role", m.role),
//                                               json_text::field("content", m.content) });
//     }
//     json_text::ReadResult<void> read_json(json_text::Value& v, ChatRequest& r)
//     {
//         return v.read_record("ChatRequest", { json_text::field("messages", r.messages),
//                                               json_text::defaulted("stream", r.stream) });
//     }
//
//     auto request = json_text::read_text_as<ChatRequest>(body);       // from text
//     auto same = json_text::read_tree_as<ChatRequest>(tree);          // from a parsed tree
//     if (!request) reply(request.error().to_string_with_path());
//     // "messages[0]: missing field `content` at line 1 column 28"
//
// read_json is found by argument lookup, so declare it beside the record. field() makes a
// key required (an std::optional target may be left out of an object but not off the end
// of an array); defaulted() keeps the target's current value when the key is missing, so
// read into a freshly constructed record. A Manager API body is read with
// TextOptions{ .allow_trailing_bytes = true }; error().is_syntax() tells 400 from 422.
//
// Readers of one-off shapes can use a lambda instead of read_json:
//
//     auto port = json_text::read_text(text, [](json_text::Value& v) { return v.read_u16(); });

#include "json/decode.hpp"
#include "json/describe.hpp"
#include "json/error.hpp"
#include "json/text_parser.hpp"
#include "json/value.hpp"

#include <string_view>
#include <type_traits>

namespace tavrel::json_text {

struct TextOptions {
    // Bytes after the document are left unread (the Manager API's bodies).
    bool allow_trailing_bytes = false;
};

// Reads one document from text with `reader`, a callable `ReadResult<T>(Value&)`.
template<typename F>
auto read_text(std::string_view text, F&& reader, TextOptions options = {}) -> std::invoke_result_t<F&, Value&>
{
    TextParser parser(text);
    Value root = Value::over_text(parser);
    auto result = reader(root);
    if (!result)
        return result;
    if (!root.consumed())
        TRY(root.skip());
    if (!options.allow_trailing_bytes)
        TRY(parser.end_of_document());
    return result;
}

// Reads a parsed tree with `reader`; the messages carry no place.
template<typename F>
auto read_tree(Tree const& tree, F&& reader) -> std::invoke_result_t<F&, Value&>
{
    Value root = Value::over_tree(tree);
    return reader(root);
}

// An ordered tree (the command channel's arguments) is read like a sorted one: members in
// key order, so the first failure named is the same whichever order the sender used.
template<typename F>
auto read_tree(OrderedTree const& tree, F&& reader) -> std::invoke_result_t<F&, Value&>
{
    Tree sorted = tree;
    return read_tree(sorted, reader);
}

template<typename T>
ReadResult<T> read_text_as(std::string_view text, TextOptions options = {})
{
    return read_text(
        text, [](Value& v) { return read_as<T>(v); }, options);
}

template<typename T>
ReadResult<T> read_tree_as(Tree const& tree)
{
    return read_tree(tree, [](Value& v) { return read_as<T>(v); });
}

template<typename T>
ReadResult<T> read_tree_as(OrderedTree const& tree)
{
    return read_tree(tree, [](Value& v) { return read_as<T>(v); });
}

// Any JSON document as a tree (objects sorted by key; a repeated key keeps its last value).
ReadResult<Tree> parse_text(std::string_view text, TextOptions options = {});
// The same, objects keeping the order in which their members were written.
ReadResult<OrderedTree> parse_text_ordered(std::string_view text, TextOptions options = {});

}
