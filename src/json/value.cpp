/*
 * Reads JSON through one set of functions from either of two sources, a pull parser over text or a
 * tree already in memory. Leaf reads fetch their value through scalar(), while the array, map and
 * record reads wrap their work in a callback that with_container() runs with an Elements or
 * Members cursor. The cursor builds one child Value at a time, and asking for the next one
 * replaces it. Each child points to a PathLink held in its cursor, so an error's path has to be
 * worked out while the enclosing cursors are still alive. In text all Values share one parser, so
 * a child left unread must be skipped before the cursor goes on.
 */
#include "json/value.hpp"

#include "json/describe.hpp"
#include "json/text_parser.hpp"

#include <limits>
#include <vector>

namespace tavrel::json_text {

namespace {

std::string length_message(size_t length, std::string_view expected)
{
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// Only a count of 1 takes the singular: 1 gives "with 1 element", 0 gives "with 0 elements".
std::string record_length_text(std::string_view name, size_t fields)
{
    return "struct " + std::string(name) + " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

// Keys are compared exactly, byte for byte. If two fields had the same key, the first would be
// found.
std::optional<size_t> field_index(std::span<Field const> fields, std::string_view key)
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].key == key)
            return i;
    return std::nullopt;
}

}

// Exactly one of parser and tree is set, and the reading functions choose their source by testing
// which one it is.
Value::Value(TextParser* parser, Tree const* tree, PathLink const* link)
    : m_parser(parser)
    , m_tree(tree)
    , m_link(link)
{
}

Value Value::over_text(TextParser& parser)
{
    return Value(&parser, nullptr, nullptr);
}

Value Value::over_tree(Tree const& tree, PathLink const* link)
{
    return Value(nullptr, &tree, link);
}

std::string Value::path() const
{
    std::vector<PathLink const*> links;
    // Links lead from the innermost step outwards, so they are collected first and then written in
    // reverse. For key "messages", index 0, key "content" the text grows as "messages",
    // "messages[0]", "messages[0].content".
    for (auto const* link = m_link; link; link = link->parent)
        links.push_back(link);
    std::string out;
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
        if ((*it)->is_index) {
            out += "[" + std::to_string((*it)->index) + "]";
        } else {
            // The dot goes only between steps: a top-level key has none before it, and an index
            // brings its own brackets.
            if (!out.empty())
                out += ".";
            out += (*it)->key;
        }
    }
    return out;
}

// Adds this value's path only to an error that has none. Errors pass outwards through every
// enclosing container, so without that test the outer path would replace the more exact inner one.
template<typename T>
ReadResult<T> Value::tag(ReadResult<T> result) const
{
    if (!result && !result.error().has_path())
        result.error().set_path(path());
    return result;
}

// The position is where the parser stands now. For a scalar of the wrong type that is after the
// scalar, since it has been parsed by then. Tree errors carry no position.
Error Value::data_error(std::string message) const
{
    std::optional<Position> position;
    if (m_parser)
        position = m_parser->position_here();
    Error e(ErrorCategory::Data, std::move(message), position);
    e.set_path(path());
    return e;
}

// Leaves the position out even for text. When such an error comes out of a container's body,
// text_container() fills it in.
Error Value::error(std::string message) const
{
    Error e(ErrorCategory::Data, std::move(message));
    e.set_path(path());
    return e;
}

Error Value::untagged_error(std::string_view name) const
{
    return error("data did not match any variant of untagged enum " + std::string(name));
}

// The pointer returned leads into the caller's tree or to m_scratch, so for text it is good only
// as long as this Value. A tree node is handed back whatever its type, and the caller's own type
// test must refuse arrays and objects. Text refuses them here at the opening bracket, before any
// of their content is read.
ReadResult<Tree const*> Value::scalar(std::string_view expected)
{
    m_consumed = true;
    if (m_tree)
        return m_tree;
    auto c = m_parser->skip_whitespace();
    if (!c)
        return tag<Tree const*>(tl::unexpected(m_parser->eof_at_peek("EOF while parsing a value")));
    if (*c == '[' || *c == '{') {
        auto what = *c == '[' ? "sequence" : "map";
        return tl::unexpected(data_error("invalid type: " + std::string(what) + ", expected " + std::string(expected)));
    }
    auto parsed = m_parser->parse_scalar();
    if (!parsed)
        return tag<Tree const*>(tl::unexpected(parsed.error()));
    m_scratch = std::move(*parsed);
    return &m_scratch;
}

ReadResult<std::string> Value::read_string()
{
    Tree const* t = TRY(scalar("a string"));
    if (!t->is_string())
        return tl::unexpected(data_error(invalid_type_message(*t, "a string")));
    return t->get<std::string>();
}

ReadResult<bool> Value::read_bool()
{
    Tree const* t = TRY(scalar("a boolean"));
    if (!t->is_boolean())
        return tl::unexpected(data_error(invalid_type_message(*t, "a boolean")));
    return t->get<bool>();
}

// Whole numbers out of range are "invalid value", everything else is "invalid type": for u16,
// 70000 and -1 are the first kind, 1.0 and "1" the second.
template<typename T>
ReadResult<T> Value::read_unsigned(std::string_view name, uint64_t max)
{
    Tree const* t = TRY(scalar(name));
    if (t->is_number_integer()) {
        // The sign has to be tested before the conversion to uint64_t: -1 would turn into the
        // largest uint64_t and pass the limit of read_u64().
        bool negative = t->is_number_integer() && !t->is_number_unsigned() && t->get<int64_t>() < 0;
        if (!negative && t->get<uint64_t>() <= max)
            return static_cast<T>(t->get<uint64_t>());
        return tl::unexpected(
            data_error("invalid value: " + unexpected_description(*t) + ", expected " + std::string(name)));
    }
    return tl::unexpected(data_error(invalid_type_message(*t, name)));
}

ReadResult<uint16_t> Value::read_u16()
{
    return read_unsigned<uint16_t>("u16", std::numeric_limits<uint16_t>::max());
}
ReadResult<uint32_t> Value::read_u32()
{
    return read_unsigned<uint32_t>("u32", std::numeric_limits<uint32_t>::max());
}
ReadResult<uint64_t> Value::read_u64()
{
    return read_unsigned<uint64_t>("u64", std::numeric_limits<uint64_t>::max());
}

ReadResult<int64_t> Value::read_i64()
{
    Tree const* t = TRY(scalar("i64"));
    // Must come before the integer case, which is also true for unsigned numbers:
    // 9223372036854775808 would otherwise be converted and come out negative.
    if (t->is_number_unsigned() && t->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
        return tl::unexpected(data_error("invalid value: " + unexpected_description(*t) + ", expected i64"));
    if (t->is_number_integer())
        return t->get<int64_t>();
    return tl::unexpected(data_error(invalid_type_message(*t, "i64")));
}

// Integers are accepted too. Beyond 2^53 not every integer has an exact double, so large ones may
// be rounded.
ReadResult<double> Value::read_f64()
{
    Tree const* t = TRY(scalar("f64"));
    if (!t->is_number())
        return tl::unexpected(data_error(invalid_type_message(*t, "f64")));
    return t->get<double>();
}

ReadResult<bool> Value::take_null()
{
    if (m_tree) {
        m_consumed = m_tree->is_null();
        return m_consumed;
    }
    // One byte decides, as no other JSON value starts with n. At the end of the text the answer is
    // false too, which leaves the error to whichever read comes next.
    if (m_parser->skip_whitespace() != 'n')
        return false;
    // From here the value counts as read: a misspelt null is an error, not a false that would let
    // the caller try another read.
    m_consumed = true;
    m_parser->eat();
    return tag<bool>(m_parser->parse_ident_rest("ull").map([] { return true; }));
}

// Text: the bytes at an array or object. Runs the body, then closes the container as
// serde_json does; a failure without a place gets the place after that closing attempt.
ReadResult<void> Value::text_container(char open, std::function<ReadResult<void>(Elements&)> const* on_array,
    std::function<ReadResult<void>(Members&)> const* on_object)
{
    // If the nesting is refused, nothing has been entered, so returning without leave_nesting()
    // keeps the two calls paired.
    TRY(tag<void>(m_parser->enter_nesting()));
    m_parser->eat();
    // The body's result is kept instead of returned at once, so that a failure still reaches the
    // closing steps and leave_nesting().
    ReadResult<void> body;
    if (open == '[') {
        Elements elements(*this);
        body = (*on_array)(elements);
    } else {
        Members members(*this);
        body = (*on_object)(members);
    }
    // Closing: the same steps whether or not the body failed.
    ReadResult<void> closing;
    auto c = m_parser->skip_whitespace();
    if (c == (open == '[' ? ']' : '}')) {
        m_parser->eat();
    } else if (c == ',') {
        // Reached when the body stops before the end. A record of two fields given [1,2,3] leaves
        // the parser at the second comma, and the 3 behind it makes this "trailing characters";
        // [1,2,] makes it "trailing comma".
        if (open == '[') {
            m_parser->eat();
            bool bracket = m_parser->skip_whitespace() == ']';
            closing = tl::unexpected(m_parser->syntax_at_peek(bracket ? "trailing comma" : "trailing characters"));
        } else {
            closing = tl::unexpected(m_parser->syntax_at_peek("trailing comma"));
        }
    } else if (c) {
        closing = tl::unexpected(m_parser->syntax_at_peek("trailing characters"));
    } else {
        closing = tl::unexpected(
            m_parser->eof_at_peek(open == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
    }
    m_parser->leave_nesting();
    // The body's error wins over one from closing, since it came first and is usually the cause.
    if (!body) {
        if (!body.error().position())
            body.error().set_position(m_parser->position_here());
        return tag(std::move(body));
    }
    return tag(std::move(closing));
}

// A null callback means that this kind of container is not accepted. The callbacks are used only
// during the call, so callers can pass pointers to their own locals.
ReadResult<void> Value::with_container(std::string_view expected,
    std::function<ReadResult<void>(Elements&)> const* on_array,
    std::function<ReadResult<void>(Members&)> const* on_object)
{
    m_consumed = true;
    if (m_tree) {
        if (on_array && m_tree->is_array()) {
            Elements elements(*this);
            TRY(tag((*on_array)(elements)));
            // The tree's counterpart to the closing check for text: three elements given to a
            // record of two fields fail with "invalid length 3, expected fewer elements in array".
            if (elements.remaining_in_tree() > 0)
                return tl::unexpected(error(length_message(m_tree->size(), "fewer elements in array")));
            return {};
        }
        if (on_object && m_tree->is_object()) {
            Members members(*this);
            return tag((*on_object)(members));
        }
        return tl::unexpected(error(invalid_type_message(*m_tree, expected)));
    }
    auto c = m_parser->skip_whitespace();
    if (on_array && c == '[')
        return text_container('[', on_array, nullptr);
    if (on_object && c == '{')
        return text_container('{', nullptr, on_object);
    // Not the wanted kind: name what is there.
    Tree const* t = TRY(scalar(expected));
    // Reached for scalars only: an array or object of the unwanted kind has already failed inside
    // scalar().
    return tl::unexpected(data_error(invalid_type_message(*t, expected)));
}

ReadResult<void> Value::read_array(std::function<ReadResult<void>(Value&)> const& element)
{
    std::function<ReadResult<void>(Elements&)> body = [&](Elements& elements) -> ReadResult<void> {
        while (Value* child = TRY(elements.next()))
            TRY(element(*child));
        return {};
    };
    return with_container("a sequence", &body, nullptr);
}

ReadResult<void> Value::read_map(std::function<ReadResult<void>(std::string, Value&)> const& member)
{
    std::function<ReadResult<void>(Members&)> body = [&](Members& members) -> ReadResult<void> {
        while (auto key = TRY(members.next_key())) {
            // Needed for each key, even if `member` ignores the value: it passes the colon in text
            // and moves the iterator on in a tree.
            Value* child = TRY(members.value());
            TRY(member(std::move(*key), *child));
        }
        return {};
    };
    return with_container("a map", nullptr, &body);
}

ReadResult<void> Value::read_record(std::string_view name, std::initializer_list<Field> fields)
{
    return read_record(name, std::span<Field const>(fields.begin(), fields.size()));
}

ReadResult<void> Value::read_record(std::string_view name, std::span<Field const> fields)
{
    std::function<ReadResult<void>(Members&)> keyed = [&](Members& members) -> ReadResult<void> {
        // One flag per declared field, by its index, serves both the duplicate check and the
        // search for missing fields.
        std::vector<bool> seen(fields.size());
        while (auto key = TRY(members.next_key())) {
            auto index = field_index(fields, *key);
            if (index && seen[*index])
                return tl::unexpected(error("duplicate field `" + *key + "`"));
            // For an unknown key the child is made but not read, and the following next_key()
            // skips it.
            Value* child = TRY(members.value());
            if (index) {
                seen[*index] = true;
                TRY(fields[*index].read(*child));
            }
        }
        // Runs after the whole object, as keys may come in any order. The first missing field in
        // declared order is reported. Only Required fails here, while the positional form below
        // refuses a short array for every field not marked Defaulted.
        for (size_t i = 0; i < fields.size(); ++i)
            if (!seen[i] && fields[i].presence == Presence::Required)
                return tl::unexpected(error("missing field `" + std::string(fields[i].key) + "`"));
        return {};
    };
    std::function<ReadResult<void>(Elements&)> positional = [&](Elements& elements) -> ReadResult<void> {
        for (size_t i = 0; i < fields.size(); ++i) {
            Value* child = TRY(elements.next());
            if (child) {
                TRY(fields[i].read(*child));
            } else if (fields[i].presence != Presence::Defaulted) {
                // With three fields and an array of one, a second field that is not Defaulted
                // gives "invalid length 1, expected struct Name with 3 elements".
                return tl::unexpected(error(length_message(i, record_length_text(name, fields.size()))));
            }
        }
        return {};
    };
    return with_container("struct " + std::string(name), &positional, &keyed);
}

// A tree is copied whole. Text is built up by recursion, one call per nested value, because
// scalar() refuses containers. An ordered result from a Tree has sorted keys, since nlohmann::json
// does not keep the written order.
template<typename TreeT>
ReadResult<TreeT> Value::read_any_as()
{
    if (m_tree) {
        m_consumed = true;
        return TreeT(*m_tree);
    }
    auto c = m_parser->skip_whitespace();
    if (c == '[') {
        TreeT out = TreeT::array();
        std::function<ReadResult<void>(Elements&)> body = [&](Elements& elements) -> ReadResult<void> {
            while (Value* child = TRY(elements.next()))
                out.push_back(TRY(child->read_any_as<TreeT>()));
            return {};
        };
        TRY(with_container("any value", &body, nullptr));
        return out;
    }
    if (c == '{') {
        TreeT out = TreeT::object();
        std::function<ReadResult<void>(Members&)> body = [&](Members& members) -> ReadResult<void> {
            while (auto key = TRY(members.next_key())) {
                Value* child = TRY(members.value());
                // Assigning by key lets a repeated key overwrite: {"a":1,"b":2,"a":3} ends with a
                // as 3, still in first place in the ordered tree.
                out[*key] = TRY(child->read_any_as<TreeT>());
            }
            return {};
        };
        TRY(with_container("any value", nullptr, &body));
        return out;
    }
    Tree const* t = TRY(scalar("any value"));
    return TreeT(*t);
}

ReadResult<Tree> Value::read_any()
{
    return read_any_as<Tree>();
}
ReadResult<OrderedTree> Value::read_any_ordered()
{
    return read_any_as<OrderedTree>();
}

ReadResult<void> Value::skip()
{
    // Building the value and dropping it keeps the checks: bad syntax inside a skipped value still
    // fails.
    TRY(read_any());
    return {};
}

Elements::Elements(Value const& owner)
    : m_owner(owner)
{
    m_link.parent = owner.m_link;
    m_link.is_index = true;
}

// Counts elements not yet handed out, whether or not the last one was read.
size_t Elements::remaining_in_tree() const
{
    if (!m_owner.m_tree)
        return 0;
    return m_owner.m_tree->size() > m_index ? m_owner.m_tree->size() - m_index : 0;
}

ReadResult<Value*> Elements::next()
{
    // A child may be left unread, for instance after take_null() returned false. In text the
    // parser would then still stand before that value.
    if (m_child && !m_child->consumed())
        TRY(m_child->skip());
    if (m_owner.m_tree) {
        if (m_index >= m_owner.m_tree->size())
            return nullptr;
        // All children share this one link, so the index is set before the child that will use it.
        // Emplacing destroys the previous child, and pointers to it end there.
        m_link.index = m_index;
        m_child.emplace(Value::over_tree((*m_owner.m_tree)[m_index++], &m_link));
        return &*m_child;
    }
    TextParser& p = *m_owner.m_parser;
    if (!TRY(p.next_entry(']', m_first)))
        return nullptr;
    m_link.index = m_index++;
    m_child.emplace(Value(&p, nullptr, &m_link));
    return &*m_child;
}

Members::Members(Value const& owner)
    : m_owner(owner)
{
    m_link.parent = owner.m_link;
    if (owner.m_tree)
        m_it = owner.m_tree->begin();
}

ReadResult<std::optional<std::string>> Members::next_key()
{
    if (m_child && !m_child->consumed())
        TRY(m_child->skip());
    // Besides dropping the old child, this makes sure nothing uses m_link while its key still
    // views the m_key that is about to change.
    m_child.reset();
    if (m_owner.m_tree) {
        if (m_it == m_owner.m_tree->end())
            return std::nullopt;
        // The iterator stays on this member until value() moves it, so asking again without
        // value() would give the same key.
        m_key = m_it.key();
        return m_key;
    }
    TextParser& p = *m_owner.m_parser;
    auto c = TRY(p.next_entry('}', m_first));
    if (!c)
        return std::nullopt;
    if (*c != '"')
        return tl::unexpected(p.syntax_at_peek("key must be a string"));
    p.eat();
    m_key = TRY(p.parse_string_rest());
    return m_key;
}

ReadResult<Value*> Members::value()
{
    // The link only views m_key, whose buffer may have moved when the new key was stored, so the
    // view is taken afresh for each member.
    m_link.key = m_key;
    if (m_owner.m_tree) {
        m_child.emplace(Value::over_tree(*m_it, &m_link));
        // The child refers to the tree node itself, not to the iterator, so moving on here does
        // not affect it.
        ++m_it;
        return &*m_child;
    }
    TextParser& p = *m_owner.m_parser;
    auto c = p.skip_whitespace();
    if (c == ':') {
        p.eat();
    } else if (c) {
        return tl::unexpected(p.syntax_at_peek("expected `:`"));
    } else {
        return tl::unexpected(p.eof_at_peek("EOF while parsing an object"));
    }
    m_child.emplace(Value(&p, nullptr, &m_link));
    return &*m_child;
}

}
