#pragma once

#include "chat/runtime_address.hpp"
#include "errors/result.hpp"

#include <array>
#include <chrono>
#include <string>
#include <string_view>

namespace tavrel {

// The rewriting engine's system message.
extern std::string_view const ENHANCE_SYSTEM_PROMPT;

// Openings removed from the start of an answer (at most one, the first that matches).
extern std::array<std::string_view, 16> const ENHANCE_PREAMBLES;

// Heading markers removed wherever they occur, in this order.
extern std::array<std::string_view, 11> const ENHANCE_MARKERS;

// Whole lines (lower-cased) that are dropped from an answer.
extern std::array<std::string_view, 7> const ENHANCE_FILLER_LINES;

// The text before the user's prompt in the request's user message.
extern std::string_view const ENHANCE_INSTRUCTION;

constexpr std::chrono::milliseconds ENHANCE_TIMEOUT { 30'000 };

// The request's JSON text for a trimmed prompt.
std::string enhance_request_body(std::string_view trimmed_prompt, std::string_view model_id);

// The model's answer without preamble, markers, filler lines and extra white space.
std::string clean_enhanced_prompt(std::string_view answer);

// False for an empty line and for a filler line; line is already trimmed.
bool is_kept_prompt_line(std::string_view line);

// Rewrites prompt through the runtime at address; timeout bounds the whole exchange.
Result<std::string> enhance_prompt(RuntimeAddress const& address, std::string_view prompt, std::string_view model_id,
    std::chrono::milliseconds timeout = ENHANCE_TIMEOUT);

}
