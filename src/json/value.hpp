#pragma once

#include "errors/result.hpp"
#include "json/error.hpp"
#include "json/field.hpp"

#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace tavrel::json_text {

using Tree = nlohmann::json;
using OrderedTree = nlohmann::ordered_json;

class TextParser;
class Elements;
class Members;

// One step of the path from the document's top to a value: a member key or a list index.
struct PathLink {
    PathLink const* parent = nullptr;
    std::string_view key;
    size_t index = 0;
    bool is_index = false;
};

// One JSON value waiting to be read, either from text (a pull parser: errors carry the
// line and column) or from a tree (no positions). Each value is read exactly once by one
// of the read functions; the same reading code serves both sources and gives the same
// messages. Nothing converts between JSON types: a string is not a number, 1 is not true.
class Value {
public:
    static Value over_text(TextParser& parser);
    static Value over_tree(Tree const& tree, PathLink const* link = nullptr);

    ReadResult<std::string> read_string();      // "a string"
    ReadResult<bool> read_bool();               // "a boolean"
    ReadResult<uint16_t> read_u16();            // integers only, range-checked: "u16"
    ReadResult<uint32_t> read_u32();            // "u32"
    ReadResult<uint64_t> read_u64();            // "u64"
    ReadResult<int64_t> read_i64();             // "i64"
    ReadResult<double> read_f64();              // any number: "f64"
    ReadResult<Tree> read_any();                // any value; a repeated key keeps its last value
    ReadResult<OrderedTree> read_any_ordered(); // the same, members in the order written
    ReadResult<void> skip();                    // reads over any value (still strict JSON)

    // True (and the value read) when it is null; false leaves the value unread.
    ReadResult<bool> take_null();

    // Null is nothing; anything else goes to `inner`.
    template<typename F>
    auto read_optional(F&& inner) -> ReadResult<std::optional<typename std::invoke_result_t<F&, Value&>::value_type>>;

    // A JSON array ("a sequence"): `element` is called for each element in order.
    ReadResult<void> read_array(std::function<ReadResult<void>(Value& element)> const& element);
    // A JSON object ("a map"): `member` is called for each member in order (text) or in
    // the tree's order. A repeated key is passed again; the caller decides.
    ReadResult<void> read_map(std::function<ReadResult<void>(std::string key, Value& value)> const& member);

    // A record named `name` (for "struct Name" in messages), in keyed form (an object:
    // exact keys, any order, unknown keys skipped, a known key twice is "duplicate field")
    // or positional form (an array of the fields' values in declared order).
    ReadResult<void> read_record(std::string_view name, std::initializer_list<Field> fields);
    ReadResult<void> read_record(std::string_view name, std::span<Field const> fields);

    // Tries each alternative on the whole value; when none fits:
    // "data did not match any variant of untagged enum {name}".
    template<typename T>
    ReadResult<T> read_untagged(std::string_view name,
        std::initializer_list<std::function<ReadResult<T>(Value&)>> alternatives);

    // A reading error about this value, for checks of the caller's own.
    Error error(std::string message) const;

    bool consumed() const { return m_consumed; }
    // "messages[0].content"; empty at the top level.
    std::string path() const;

private:
    friend class Elements;
    friend class Members;

    Value(TextParser* parser, Tree const* tree, PathLink const* link);

    template<typename T>
    ReadResult<T> tag(ReadResult<T> result) const;
    Error data_error(std::string message) const;
    Error untagged_error(std::string_view name) const;
    ReadResult<Tree const*> scalar(std::string_view expected);
    template<typename T>
    ReadResult<T> read_unsigned(std::string_view name, uint64_t max);
    template<typename TreeT>
    ReadResult<TreeT> read_any_as();
    ReadResult<void> with_container(std::string_view expected,
        std::function<ReadResult<void>(Elements&)> const* on_array,
        std::function<ReadResult<void>(Members&)> const* on_object);
    ReadResult<void> text_container(char open, std::function<ReadResult<void>(Elements&)> const* on_array,
        std::function<ReadResult<void>(Members&)> const* on_object);

    TextParser* m_parser = nullptr;
    Tree const* m_tree = nullptr;
    PathLink const* m_link = nullptr;
    bool m_consumed = false;
    Tree m_scratch;
};

// The elements of an array being read; each returned element must be read (or is skipped)
// before the next is asked for.
class Elements {
public:
    // The next element, or nullptr at the end of the array.
    ReadResult<Value*> next();
    // Elements left unread (tree only; a text array's rest is judged by its end).
    size_t remaining_in_tree() const;

private:
    friend class Value;
    explicit Elements(Value const& owner);

    Value const& m_owner;
    PathLink m_link;
    std::optional<Value> m_child;
    size_t m_index = 0;
    bool m_first = true;
};

// The members of an object being read: next_key(), then value() for that key.
class Members {
public:
    // The next key, or nothing at the end of the object.
    ReadResult<std::optional<std::string>> next_key();
    // The value of the key just read.
    ReadResult<Value*> value();

private:
    friend class Value;
    explicit Members(Value const& owner);

    Value const& m_owner;
    PathLink m_link;
    std::string m_key;
    std::optional<Value> m_child;
    Tree::const_iterator m_it;
    bool m_first = true;
};

template<typename F>
auto Value::read_optional(F&& inner) -> ReadResult<std::optional<typename std::invoke_result_t<F&, Value&>::value_type>>
{
    using T = typename std::invoke_result_t<F&, Value&>::value_type;
    if (TRY(take_null()))
        return std::optional<T>();
    return std::optional<T>(TRY(inner(*this)));
}

template<typename T>
ReadResult<T> Value::read_untagged(std::string_view name,
    std::initializer_list<std::function<ReadResult<T>(Value&)>> alternatives)
{
    Tree content = TRY(read_any());
    for (auto const& alternative : alternatives) {
        Value candidate = over_tree(content, m_link);
        if (auto result = alternative(candidate))
            return result;
    }
    return tl::unexpected(untagged_error(name));
}

}
