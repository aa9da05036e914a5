#pragma once

#include "errors/result.hpp"
#include "runtime/runtime_request.hpp"

#include <functional>
#include <string>

namespace tavrel {

// Called for each piece of reply text with the piece and the whole reply so far.
using TokenHandler = std::function<void(std::string const& token, std::string const& full_content)>;

// Posts body (a streaming ChatCompletionRequest) to llama-server's chat completions at
// address and reads the streamed reply, handing on each piece the moment its line is
// complete. Gives the whole reply text.
// Fails with RuntimeError when nothing answers or the status is not 2xx, and with
// NetworkError "Stream error: …" when the body breaks off.
Result<std::string> stream_chat_reply(RuntimeAddress const&, std::string body, TokenHandler const& on_token);

}
