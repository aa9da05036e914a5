#pragma once

#include "runtime/runtime_request.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace tavrel {

class LiveConfig;
struct RuntimeStatus;
struct RuntimeWaits;

// The runtime a chat goes to: where it listens, the context of its slot, in tokens, how
// long it may stay silent before the reply counts as lost (zero: for ever), and which run of
// the server it is (what its counts are remembered by; empty: not known).
struct ChatRuntime {
    RuntimeAddress address;
    uint32_t context_tokens = 0;
    std::chrono::milliseconds reply_silence { 0 };
    std::string run;
};

// The address from the configuration; the context as the running server reported it, else
// runtime.contextSize; the silence the waits allow; the run by the running server's pid and
// start time.
ChatRuntime chat_runtime(LiveConfig const&, RuntimeStatus const&, RuntimeWaits const&);

// The room a prompt leaves for the reply: max_tokens, at most a quarter of the context.
uint32_t reply_room(uint32_t context_tokens, uint32_t max_tokens);

// The request whose prompt is fitted: the members the runtime counts besides the messages.
struct PromptShape {
    std::string model;
    uint32_t max_tokens = 0;
    nlohmann::json tools = nullptr; // the tools offered, when any
};

// An upper bound of the tokens that the messages (and the tools) of a chat completion take,
// for a tokenizer whose every token stands for at least one byte: the bytes of each message
// as JSON, room for the template's markers around each, and a fixed allowance for the whole.
size_t estimated_prompt_tokens(nlohmann::json const& messages, nlohmann::json const& tools = nullptr);

// Makes a chat completion's messages fit the runtime's context with reply_room to spare.
// The system messages at the head always stay; the oldest turns after them are dropped
// first, whole: what is kept starts at a "user" message (or is the last message alone), and
// the last message is always kept. Counted by estimated_prompt_tokens while that says it
// fits, else by the runtime's count of the head (once a run for each head, POST
// /v1/chat/completions/input_tokens) with the estimate of the rest, else by the runtime's
// count of them all, else, when the runtime cannot count, by the estimate. Messages that
// the estimate says fit are left as they are and cost no request.
void fit_to_context(nlohmann::json& messages, PromptShape const&, ChatRuntime const&);

}
