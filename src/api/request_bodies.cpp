/*
 * Maps the JSON bodies of the API onto their structs. Each read_json hands read_record the
 * record's name and a list that ties keys to members; `messages` and `files` lead on to the
 * overloads for ChatMessage and FileContext. The order of a list matters as well as its names,
 * since the positional form is matched by it.
 */
#include "api/request_bodies.hpp"

#include "json/decode.hpp"

namespace tavrel {

using json_text::defaulted;
using json_text::field;
using json_text::ReadResult;
using json_text::Value;

// Fields that may be nothing are `defaulted`: a missing key, a missing trailing element
// of the positional form and null all leave them empty.

ReadResult<void> read_json(Value& v, SwitchModelRequest& r)
{
    return v.read_record("SwitchModelRequest", { field("modelId", r.model_id) });
}

ReadResult<void> read_json(Value& v, ChatMessage& m)
{
    return v.read_record("ChatMessage", { field("role", m.role), field("content", m.content) });
}

ReadResult<void> read_json(Value& v, FileContext& f)
{
    // `language` can be left off the positional form because it comes last: `["a.cpp", "text"]` is
    // a whole record.
    return v.read_record("FileContext",
        { field("path", f.path), field("content", f.content), defaulted("language", f.language) });
}

ReadResult<void> read_json(Value& v, ChatContext& c)
{
    // In the positional form an earlier field is passed over with null: `[null, null, "diff"]`
    // sets only gitDiff.
    return v.read_record("ChatContext",
        { defaulted("workingDir", c.working_dir), defaulted("files", c.files), defaulted("gitDiff", c.git_diff),
            defaulted("framework", c.framework), defaulted("language", c.language), defaulted("command", c.command) });
}

ReadResult<void> read_json(Value& v, ChatRequest& r)
{
    return v.read_record("ChatRequest",
        { field("messages", r.messages), defaulted("context", r.context), defaulted("stream", r.stream) });
}

ReadResult<void> read_json(Value& v, ChatWithToolsRequest& r)
{
    return v.read_record("ChatWithToolsRequest",
        { field("messages", r.messages), defaulted("tools", r.tools), defaulted("stream", r.stream) });
}

}
