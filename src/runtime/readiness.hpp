#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavrel {

// Every wait of the runtime's starters. The defaults are the shipped ones; tests shorten them.
struct RuntimeWaits {
    uint32_t ready_attempts = 30;
    std::chrono::milliseconds attempt_interval { 1000 }; // before each probe
    std::chrono::milliseconds probe_timeout { 2000 };    // for the whole of one probe
    std::chrono::milliseconds auto_start_delay { 2000 };
    std::chrono::milliseconds switch_pause { 500 }; // after stopping the old server
    // A chat's exchange with the runtime (the window's, /v1/chat, /v1/chat/tools) ends with
    // an error once no byte has come from it for this long.
    std::chrono::milliseconds reply_silence { std::chrono::minutes(10) };
    // Runs before each probe when set; tests hold the attempts there until their
    // stand-in server is up, so the attempts cannot run out before it has started.
    std::function<void()> before_probe;
};

// How long the readiness wait lasts: the attempts times the interval before each.
std::chrono::milliseconds ready_wait(RuntimeWaits const&);
// A wait as the messages name it: "30 seconds", "1 second", "250 milliseconds".
std::string wait_in_words(std::chrono::milliseconds);
// The short form: "30s", "250ms".
std::string wait_in_short(std::chrono::milliseconds);

// Waits for a time; false when the wait was cut short and the caller should give up.
using CancellableSleep = std::function<bool(std::chrono::milliseconds)>;

// Up to `attempts` times: sleep one interval, then GET /v1/models; gives the body of the
// first 2xx answer. Gives up early, with nothing, as soon as `gone` says the server has
// exited or `sleep` (a plain sleep when not given) was cut short.
std::optional<std::string> wait_for_ready(std::string const& host, uint16_t port, uint32_t attempts,
    RuntimeWaits const& waits, std::function<bool()> const& gone = {}, CancellableSleep const& sleep = {});

// The context of the served slot in a /v1/models answer (llama.cpp's data[0].meta.n_ctx);
// nothing when it is not there or not a positive 32-bit count.
std::optional<uint32_t> served_context_size(std::string_view models_body);

}
