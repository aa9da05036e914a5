#pragma once

#include "json/value.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// The bodies of the Manager API's three POST routes that take one. Keys are the camelCase
// names; in the positional form (a JSON array) the fields come in the order declared here.

// POST /v1/models/switch
struct SwitchModelRequest {
    std::string model_id;
};

// One message of a chat; the role is free text.
struct ChatMessage {
    std::string role;
    std::string content;
};

// A file of the client's project.
struct FileContext {
    std::string path;
    std::string content;
    std::optional<std::string> language;
};

// The client's project context; every key may be left out.
struct ChatContext {
    std::string working_dir;
    std::vector<FileContext> files;
    std::optional<std::string> git_diff;
    std::optional<std::string> framework;
    std::optional<std::string> language;
    std::optional<std::string> command;
};

// POST /v1/chat
struct ChatRequest {
    std::vector<ChatMessage> messages;
    std::optional<ChatContext> context;
    bool stream = true;
};

// POST /v1/chat/tools: messages and tools of any shape, objects with their keys sorted.
struct ChatWithToolsRequest {
    std::vector<json_text::Tree> messages;
    std::optional<std::vector<json_text::Tree>> tools;
    bool stream = false;
};

json_text::ReadResult<void> read_json(json_text::Value&, SwitchModelRequest&);
json_text::ReadResult<void> read_json(json_text::Value&, ChatMessage&);
json_text::ReadResult<void> read_json(json_text::Value&, FileContext&);
json_text::ReadResult<void> read_json(json_text::Value&, ChatContext&);
json_text::ReadResult<void> read_json(json_text::Value&, ChatRequest&);
json_text::ReadResult<void> read_json(json_text::Value&, ChatWithToolsRequest&);

}
