// One input: bytes a client sends on a connection. They go through the server's parser
// the way a connection feeds it (in reads of a size the first byte picks), every request
// head through the checks that come before a handler, and every body a route takes
// through the parser's body limit and the route's JSON body reader.

#include "api/json_body.hpp"
#include "api/request_bodies.hpp"
#include "api/request_plan.hpp"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using namespace tavrel;

constexpr size_t HEADER_LIMIT = 64 * 1024;
constexpr int REQUESTS_PER_INPUT = 8;

// Moves up to `step` more input bytes into the buffer; false when none are left.
bool read_more(std::string_view& input, beast::flat_buffer& buffer, size_t step)
{
    if (input.empty())
        return false;
    size_t n = std::min({ step, input.size(), buffer.max_size() - buffer.size() });
    if (n == 0)
        return false;
    auto space = buffer.prepare(n);
    std::memcpy(space.data(), input.data(), n);
    buffer.commit(n);
    input.remove_prefix(n);
    return true;
}

// Parses until the parser has what `done` asks for; false on a refusal or the end.
template<typename Done>
bool parse(RequestParser& parser, std::string_view& input, beast::flat_buffer& buffer, size_t step, Done done)
{
    while (!done()) {
        if (buffer.size() > 0) {
            beast::error_code ec;
            auto used = parser.put(buffer.data(), ec);
            buffer.consume(used);
            if (ec && ec != http::error::need_more)
                return false;
            if (done())
                return true;
        }
        if (!read_more(input, buffer, step))
            return false;
    }
    return true;
}

void decode_body(std::string_view path, std::string const& body)
{
    json_text::TextOptions options;
    options.allow_trailing_bytes = true;
    // Only a crash or a sanitizer's report counts here: a refused body is as good as a read one.
    if (path == "/v1/models/switch")
        (void)json_text::read_text_as<SwitchModelRequest>(body, options);
    else if (path == "/v1/chat")
        (void)json_text::read_text_as<ChatRequest>(body, options);
    else if (path == "/v1/chat/tools")
        (void)json_text::read_text_as<ChatWithToolsRequest>(body, options);
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t step = 1 + data[0] % 97;
    std::string_view input(reinterpret_cast<char const*>(data) + 1, size - 1);
    beast::flat_buffer buffer(HEADER_LIMIT + 16 * 1024);
    for (int i = 0; i < REQUESTS_PER_INPUT; ++i) {
        RequestParser parser;
        prepare_for_head(parser, HEADER_LIMIT);
        if (!parse(parser, input, buffer, step, [&] { return parser.is_header_done(); }))
            return 0;
        auto framing = framing_of(parser);
        auto plan = plan_request(parser.get().base(), framing, 11434);
        if (plan.answer)
            return 0; // the connection ends with the answer
        if (!plan.read_body) {
            if (framing.announced())
                return 0; // the body stays unread: the connection ends
            continue;
        }
        prepare_for_body(parser);
        if (!parse(parser, input, buffer, step, [&] { return parser.is_done(); }))
            return 0;
        auto target = parser.get().target();
        std::string_view path(target.data(), target.size());
        decode_body(path.substr(0, path.find('?')), parser.get().body());
    }
    return 0;
}
