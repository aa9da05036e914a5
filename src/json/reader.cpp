/*
 * Parses a document of any shape into a sorted or ordered tree, both through read_text and its
 * options.
 */
#include "json/reader.hpp"

namespace tavrel::json_text {

ReadResult<Tree> parse_text(std::string_view text, TextOptions options)
{
    return read_text(
        text, [](Value& v) { return v.read_any(); }, options);
}

ReadResult<OrderedTree> parse_text_ordered(std::string_view text, TextOptions options)
{
    return read_text(
        text, [](Value& v) { return v.read_any_ordered(); }, options);
}

}
