/*
 * Pins down how JSON request bodies become typed requests, down to the exact status, wording, line
 * and column of each rejection. The decode helper wraps a small handler with with_json_body and
 * turns the outcome into one string, so tables of bodies and expected strings cover both success
 * and failure. Tests that care about the values pass a pointer, which receives the decoded
 * request. The media type check that tells JSON content types from others is tested directly on
 * strings.
 */
#include "api/json_body.hpp"
#include "api/request_bodies.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tavrel;

namespace {

// What a route with a body of type T answers: "ok" when the handler ran, else
// "{status} {text}".
template<typename T>
std::string decode(std::string body, T* decoded = nullptr)
{
    // The unary plus turns the lambda into a plain function pointer, which is possible only
    // without captures, so the handler finds its destination through this static. Each T has its
    // own pointer, and every call sets it again, so a call without `decoded` cannot write to an
    // earlier caller's object. Calls for the same T must not overlap.
    static T* target;
    target = decoded;
    auto handler = with_json_body<T>(+[](RouteContext&, T value) -> RouteOutcome {
        if (target)
            *target = std::move(value);
        return JsonReply { "ok" };
    });
    RouteContext context { nullptr, std::move(body), {} };
    auto outcome = handler(context);
    if (auto* rejection = std::get_if<Rejection>(&outcome))
        return std::to_string(rejection->status) + " " + rejection->text;
    return "ok";
}

// Status 422 is for JSON that does not fit the target type, and the position tells where the
// mismatch was noticed.
std::string const data = "422 Failed to deserialize the JSON body into the target type: ";
// Status 400 is for text the parser cannot accept, which includes an array with more elements than
// the type has fields.
std::string const syntax = "400 Failed to parse the request body as JSON: ";

}

// Columns count from 1 and name the last character read: in {"modelId":7} the 7 is character 12,
// and in {} the closing brace is character 2. Unknown fields are ignored, field names are
// case-sensitive, and an array may give the fields by position. Bytes after a complete object are
// not looked at.
TEST(RequestBodies, SwitchModelRequestRejectionsAreExact)
{
    struct Case {
        std::string body;
        std::string expected;
    };
    // The object and 127 arrays make 128 levels, one too many. The text before the first bracket
    // is 19 characters long, so the 127th bracket stands in column 19 + 127 = 146, where the error
    // is reported.
    std::string const nested_128 = "{\"modelId\":\"a\",\"x\":" + std::string(127, '[') + std::string(127, ']') + "}";
    std::string deep_path;
    // The 127th array lies inside 126 others, each as element 0, so the path in the error repeats
    // "[0]" 126 times.
    for (int i = 0; i < 126; ++i)
        deep_path += "[0]";
    // The object and 126 arrays make 127 levels, the deepest nesting accepted.
    std::string const nested_127 = "{\"modelId\":\"a\",\"x\":" + std::string(126, '[') + std::string(126, ']') + "}";
    Case const cases[] = {
        { "{}", data + "missing field `modelId` at line 1 column 2" },
        { R"({"modelId": null})", data + "modelId: invalid type: null, expected a string at line 1 column 16" },
        { R"({"modelId":"a","modelId":"b"})", data + "duplicate field `modelId` at line 1 column 24" },
        { R"({"modelId":7})", data + "modelId: invalid type: integer `7`, expected a string at line 1 column 12" },
        { R"({"ModelId":"a"})", data + "missing field `modelId` at line 1 column 15" },
        { "[]", data + "invalid length 0, expected struct SwitchModelRequest with 1 element at line 1 column 2" },
        { R"(["a","b"])", syntax + "trailing characters at line 1 column 6" },
        { "", syntax + "EOF while parsing a value at line 1 column 0" },
        { "true", data + "invalid type: boolean `true`, expected struct SwitchModelRequest at line 1 column 4" },
        { "{\"modelId\":\"a\"", syntax + "EOF while parsing an object at line 1 column 14" },
        { "{\n  \"modelId\": tru }", syntax + "modelId: expected ident at line 2 column 17" },
        { nested_128, syntax + "x" + deep_path + ": recursion limit exceeded at line 1 column 146" },
        { nested_127, "ok" },
        { R"({"modelId":"a","extra":{"deep":[1,{"b":null}]}})", "ok" },
        { R"({"modelId":"a"} trailing bytes )", "ok" },
        { R"(["a"])", "ok" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(decode<SwitchModelRequest>(c.body), c.expected) << c.body.substr(0, 60);
}

// An error inside a nested value starts with its path. A value of the wrong type is named itself,
// as in `context.workingDir`, while a missing field is reported against the object that lacks it:
// `messages[0]` at column 28, its closing brace. Nested structs may also be arrays, and
// `[[],null]` passes because only `messages` is required.
TEST(RequestBodies, ChatRequestDefaultsAndNestedPaths)
{
    struct Case {
        std::string body;
        std::string expected;
    };
    Case const cases[] = {
        { R"({"messages":[{"role":"user"}]})", data + "messages[0]: missing field `content` at line 1 column 28" },
        { R"({"messages":[{}]})", data + "messages[0]: missing field `role` at line 1 column 15" },
        { R"({"messages":[],"stream":null})",
            data + "stream: invalid type: null, expected a boolean at line 1 column 28" },
        { R"({"Messages":[]})", data + "missing field `messages` at line 1 column 15" },
        { R"({"messages":[],"context":{"workingDir":null}})",
            data + "context.workingDir: invalid type: null, expected a string at line 1 column 43" },
        { R"({"messages":[],"context":{"files":null}})",
            data + "context.files: invalid type: null, expected a sequence at line 1 column 38" },
        { R"({"messages":[],"context":{"files":[{}]}})",
            data + "context.files[0]: missing field `path` at line 1 column 37" },
        { R"({"messages":[["user","hi"],{"role":"a","content":"b"}]})", "ok" },
        { "[]", data + "invalid length 0, expected struct ChatRequest with 3 elements at line 1 column 2" },
        { R"([[],null])", "ok" },
        { R"({"messages":[],"context":[]})", "ok" },
        { R"({"messages":[],"context":{"files":[["p","c"]]}})", "ok" },
        { R"({"messages":[{"role":"user","content":"a\u00e9\ud83d\ude00"}]})", "ok" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(decode<ChatRequest>(c.body), c.expected) << c.body;
}

// The same object receives all three decodes, and each replaces it whole, so nothing from an
// earlier body carries over.
TEST(RequestBodies, ChatRequestValuesAreKept)
{
    ChatRequest request;
    ASSERT_EQ(decode(R"({"messages":[]})", &request), "ok");
    EXPECT_TRUE(request.messages.empty());
    EXPECT_FALSE(request.context);
    // Streaming is on unless the body turns it off, the reverse of the default for
    // ChatWithToolsRequest.
    EXPECT_TRUE(request.stream);

    ASSERT_EQ(
        decode(R"({"messages":[{"role":"x","content":"é"}],"context":{"gitDiff":null,"language":""},"stream":false})",
            &request),
        "ok");
    ASSERT_EQ(request.messages.size(), 1u);
    EXPECT_EQ(request.messages[0].role, "x");
    EXPECT_EQ(request.messages[0].content, "é");
    ASSERT_TRUE(request.context);
    EXPECT_EQ(request.context->working_dir, "");
    EXPECT_TRUE(request.context->files.empty());
    // A null `gitDiff` means there is none, whereas a null `workingDir` or `files` is rejected.
    EXPECT_FALSE(request.context->git_diff);
    EXPECT_EQ(request.context->language, "");
    EXPECT_FALSE(request.stream);

    // An explicit null has the same effect as leaving `context` out, and it clears the context set
    // by the previous decode.
    ASSERT_EQ(decode(R"({"messages":[],"context":null})", &request), "ok");
    EXPECT_FALSE(request.context);
}

// Messages and tools are kept as free JSON, so numbers and nulls pass where ChatRequest wants
// objects. Inside such values a repeated key is no error: the last one wins, so "a":2,"a":3 leaves
// 3, and keys come out sorted.
TEST(RequestBodies, ChatWithToolsRequestHoldsAnyValuesSorted)
{
    ChatWithToolsRequest request;
    ASSERT_EQ(decode(R"({"messages":[1,"two",null],"tools":[{"b":1,"a":2,"a":3}],"stream":true})", &request), "ok");
    EXPECT_EQ(nlohmann::json(request.messages).dump(), R"([1,"two",null])");
    ASSERT_TRUE(request.tools);
    EXPECT_EQ(nlohmann::json(*request.tools).dump(), R"([{"a":3,"b":1}])");
    EXPECT_TRUE(request.stream);

    ASSERT_EQ(decode(R"({"messages":[]})", &request), "ok");
    EXPECT_FALSE(request.tools);
    EXPECT_FALSE(request.stream);

    EXPECT_EQ(decode<ChatWithToolsRequest>("{}"), data + "missing field `messages` at line 1 column 2");
    EXPECT_EQ(decode<ChatWithToolsRequest>("[]"),
        data + "invalid length 0, expected struct ChatWithToolsRequest with 3 elements at line 1 column 2");
}

// The type must be `application` and the subtype `json` or something ending in `+json`, in any
// letter case. A parameter needs a name and a value, so `; charset` alone spoils the header,
// though a bare trailing semicolon does not. Spaces before the slash and control characters are
// refused too.
TEST(MediaTypes, OnlyJsonIsAccepted)
{
    struct Case {
        std::string value;
        bool json;
    };
    Case const cases[] = {
        { "application/json", true },
        { "application/json; charset=utf-8", true },
        { "APPLICATION/JSON", true },
        { "application/problem+json", true },
        { "application/vnd.api+JSON;charset=\"utf-8\"", true },
        { "text/plain", false },
        { "text/json", false },
        { "application/jsonx", false },
        { "application/json+xml", false },
        { "application", false },
        { "application/", false },
        { "application/json;", true },
        { "application/json; charset", false },
        { "application/json\x01", false },
        { "application /json", false },
        { "", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_json_content_type(c.value), c.json) << c.value;
}
