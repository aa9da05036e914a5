#pragma once

#include "config/config.hpp"
#include "errors/result.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

namespace tavrel {

// The running program's configuration, shared by every thread, changed only through
// config.json's one writer. Readers take the current snapshot and never wait for a writer:
// a writer prepares the new configuration and its file under the writers' lock, then swaps
// the snapshot. The areas take this, not the whole state.
class LiveConfig {
public:
    LiveConfig(std::filesystem::path file, Config initial);
    LiveConfig(LiveConfig const&) = delete;
    LiveConfig& operator=(LiveConfig const&) = delete;

    // A copy of the current snapshot.
    Config snapshot() const;

    // Calls `read` with the current snapshot; returns what it returns.
    template<class Read>
    auto read(Read&& read) const
    {
        std::shared_ptr<Config const> current = m_current.load();
        return std::forward<Read>(read)(*current);
    }

    // Calls `step` with the live configuration while no change can begin (under the writers'
    // lock): for a step that must not interleave with a change, such as removing what the
    // configuration may come to name. Returns what `step` returns.
    template<class Step>
    auto while_unchanged(Step&& step) const
    {
        std::lock_guard lock(m_write_mutex);
        std::shared_ptr<Config const> current = m_current.load();
        return std::forward<Step>(step)(*current);
    }

    // Under the writers' lock: `edit` changes a copy (or refuses with its error), the copy is
    // written to config.json, and only a successful write makes it the live one. A failed
    // write changes neither memory nor the file and is returned. `edit` may return nothing.
    // `committed`, when given, sees the new live configuration before the lock is let go.
    // `edit` runs under the lock, so a check it makes holds until the change is live.
    template<class Edit>
    Result<void> change(Edit&& edit, std::function<void(Config const&)> const& committed = {})
    {
        if constexpr (std::is_void_v<std::invoke_result_t<Edit&, Config&>>)
            return commit(
                [&](Config& config) -> Result<void> {
                    edit(config);
                    return {};
                },
                committed);
        else
            return commit(std::forward<Edit>(edit), committed);
    }

    // As change, but only when `wanted` holds for the live configuration under the same
    // lock; false (and nothing written) when it does not.
    Result<bool> change_when(std::function<bool(Config const&)> const& wanted,
        std::function<void(Config&)> const& edit);

    // Changes memory only, leaving config.json as it is: for a test's set-up.
    void edit_unsaved(std::function<void(Config&)> const& edit);

    std::filesystem::path const& file() const { return m_file; }

private:
    Result<void> commit(std::function<Result<void>(Config&)> const& edit,
        std::function<void(Config const&)> const& committed);

    std::filesystem::path const m_file;
    mutable std::mutex m_write_mutex;
    std::atomic<std::shared_ptr<Config const>> m_current;
};

}
