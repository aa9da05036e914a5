#pragma once

#include "chat/chat_stream_reader.hpp"
#include "core/http.hpp"
#include "errors/expected.hpp"
#include "runtime/runtime_request.hpp"

#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace tavrel {

// The one client of llama-server's chat completions: the window's chat, the Manager API's
// /v1/chat and /v1/chat/tools, and prompt enhancement post through it. It builds the
// request and tells what became of it; the callers word the outcome and decide what each
// piece of the reply is for.

// The most tokens a chat reply may take (the window's chat and /v1/chat).
inline constexpr int CHAT_REPLY_MAX_TOKENS = 2048;

// The body of a streamed chat reply: messages, model, stream on, CHAT_REPLY_MAX_TOKENS.
std::string streamed_chat_body(nlohmann::json messages, std::string model);

// How far a completion got before it failed, in the order it can go wrong.
struct CompletionFailure {
    enum class Stage {
        NoAnswer, // no head arrived: nothing listens, or it closed first
        Status,   // a head outside 200-299
        Broken,   // a 2xx head, then the body broke off
    };
    Stage stage = Stage::NoAnswer;
    long status = 0;  // Status: the reply's code
    std::string body; // Status: the reply's body when it arrived whole; empty when it broke off
    HttpError error;  // NoAnswer, Broken: the transport's failure ("no answer" when it gave none)
};

template<typename T>
using CompletionOutcome = tl::expected<T, CompletionFailure>;

// What a completion is posted with. Zero timeout: none, so that a long reply is never cut
// off; zero silence: the runtime may go quiet for ever. A cancel ends it at once
// (HttpErrorKind::Cancelled).
struct CompletionOptions {
    std::chrono::milliseconds timeout { 0 };
    std::chrono::milliseconds silence { 0 };
    CancelFlag* cancel = nullptr;
};

// Posts body to /v1/chat/completions at address and reads the streamed reply, handing on
// each piece of reply text the moment its line is complete (ChatStreamReader, with the
// given [DONE] rule). A line longer than ChatStreamReader::LINE_LIMIT breaks the stream
// off there (Broken, TooLarge, over_long_line_text()).
CompletionOutcome<void> stream_completion(RuntimeAddress const&, std::string body, DoneLine,
    ChatStreamReader::TextHandler const& on_text, CompletionOptions const& = {});

// llama-server closes the connection of every streamed reply once it has sent it (its head
// says keep-alive all the same), so the request after a stream would wait for a new
// connection. This opens that connection ahead, with a GET /health whose connection
// llama-server keeps (for 5 s): a request made within that time goes out on it at once.
// With a runtime that kept the stream's connection, the GET goes on that one and nothing
// new is opened. Its outcome does not matter: a runtime it cannot reach is met, or not, by
// the next request as before. A cancel ends it at once, and one set already keeps it from
// being sent: the client it was for has gone.
void open_next_runtime_connection(RuntimeAddress const&, CancelFlag&);

// Posts body to /v1/chat/completions at address and gives the whole body of a 2xx reply.
CompletionOutcome<std::string> fetch_completion(RuntimeAddress const&, std::string body, CompletionOptions const& = {});

}
