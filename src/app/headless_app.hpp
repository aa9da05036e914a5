#pragma once

#include "events/app_handle.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace tavrel {

// The application handle when there is no window: events go nowhere; exit wakes the
// waiting main thread.
class HeadlessApp final : public AppHandle {
public:
    explicit HeadlessApp(std::function<void()> on_exit)
        : m_on_exit(std::move(on_exit))
    {
    }

    void emit(std::string const&, nlohmann::ordered_json const&) override { }
    void exit(int status) override;
    void restart() override;

    // Blocks until exit() is called; returns its status.
    int wait();

private:
    std::function<void()> m_on_exit;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::optional<int> m_status;
};

}
