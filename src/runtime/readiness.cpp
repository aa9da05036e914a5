#include "runtime/readiness.hpp"

#include "runtime/runtime_request.hpp"

#include <thread>

namespace tavrel {

bool wait_for_ready(std::string const& host, uint16_t port, uint32_t attempts, RuntimeWaits const& waits,
    std::function<bool()> const& gone, CancellableSleep const& sleep)
{
    auto probe = runtime_request({ host, port }, RUNTIME_READINESS_PATH, std::nullopt, waits.probe_timeout);
    for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
        if (sleep) {
            if (!sleep(waits.attempt_interval))
                return false;
        } else {
            std::this_thread::sleep_for(waits.attempt_interval);
        }
        if (waits.before_probe)
            waits.before_probe();
        if (gone && gone())
            return false;
        auto reply = HttpClient::shared().send(probe);
        if (reply && reply->status >= 200 && reply->status <= 299)
            return true;
    }
    return false;
}

}
