/*
 * Polls the server's model list over HTTP until it answers, words the configured waits for
 * messages and picks the context size out of the answer's JSON. The body that wait_for_ready
 * returns is the text served_context_size parses.
 */
#include "runtime/readiness.hpp"

#include "json/reader.hpp"
#include "runtime/runtime_request.hpp"

#include <thread>

namespace tavrel {

std::chrono::milliseconds ready_wait(RuntimeWaits const& waits)
{
    return waits.attempt_interval * waits.ready_attempts;
}

std::string wait_in_words(std::chrono::milliseconds wait)
{
    auto count = wait.count();
    // Only whole seconds are named as seconds: 1500 stays "1500 milliseconds", and 0 gives "0
    // seconds".
    if (count % 1000 == 0)
        return std::to_string(count / 1000) + (count == 1000 ? " second" : " seconds");
    return std::to_string(count) + (count == 1 ? " millisecond" : " milliseconds");
}

std::string wait_in_short(std::chrono::milliseconds wait)
{
    auto count = wait.count();
    if (count % 1000 == 0)
        return std::to_string(count / 1000) + "s";
    return std::to_string(count) + "ms";
}

std::optional<std::string> wait_for_ready(std::string const& host, uint16_t port, uint32_t attempts,
    RuntimeWaits const& waits, std::function<bool()> const& gone, CancellableSleep const& sleep)
{
    // Built once and sent again on each attempt.
    auto probe = runtime_request({ host, port }, RUNTIME_READINESS_PATH, std::nullopt, waits.probe_timeout);
    for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
        if (sleep) {
            if (!sleep(waits.attempt_interval))
                return std::nullopt;
        } else {
            std::this_thread::sleep_for(waits.attempt_interval);
        }
        if (waits.before_probe)
            waits.before_probe();
        // Asked after the sleep, so a server that exited during the interval ends the wait without
        // another probe.
        if (gone && gone())
            return std::nullopt;
        auto reply = HttpClient::shared().send(probe);
        if (reply && reply->status >= 200 && reply->status <= 299)
            return std::move(reply->body);
    }
    return std::nullopt;
}

std::optional<uint32_t> served_context_size(std::string_view models_body)
{
    auto tree = json_text::parse_text(models_body);
    nlohmann::json::json_pointer const n_ctx("/data/0/meta/n_ctx");
    if (!tree || !tree->contains(n_ctx))
        return std::nullopt;
    auto const& size = (*tree)[n_ctx];
    // The type check comes first and turns away negative and fractional numbers; the upper bound
    // keeps the cast below from wrapping, as 4294967296 would become 0.
    if (!size.is_number_unsigned() || size.get<uint64_t>() == 0 || size.get<uint64_t>() > UINT32_MAX)
        return std::nullopt;
    return uint32_t(size.get<uint64_t>());
}

}
