#pragma once

#include "chat/context_fit.hpp"
#include "errors/result.hpp"

#include <functional>
#include <string>

namespace tavrel {

// Called for each piece of reply text with the piece and the whole reply so far.
using TokenHandler = std::function<void(std::string const& token, std::string const& full_content)>;

// Posts body (a streaming ChatCompletionRequest) to llama-server's chat completions at the
// runtime's address and reads the streamed reply, handing on each piece the moment its line
// is complete. Gives the whole reply text.
// Fails with RuntimeError when nothing answers or the status is not 2xx, and with
// NetworkError "Stream error: …" when the body breaks off (a runtime silent for longer
// than its reply_silence, or a line over ChatStreamReader::LINE_LIMIT, breaks it off too).
Result<std::string> stream_chat_reply(ChatRuntime const&, std::string body, TokenHandler const& on_token);

}
