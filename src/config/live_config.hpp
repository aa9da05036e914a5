#pragma once

#include "config/config.hpp"
#include "errors/result.hpp"

#include <filesystem>
#include <functional>
#include <shared_mutex>
#include <type_traits>

namespace tavrel {

// The running program's configuration, shared by every thread: read under a shared lock,
// changed only through config.json's one writer. The areas take this, not the whole state.
class LiveConfig {
public:
    LiveConfig(std::filesystem::path file, Config initial);
    LiveConfig(LiveConfig const&) = delete;
    LiveConfig& operator=(LiveConfig const&) = delete;

    // A copy, taken under the read lock.
    Config snapshot() const;

    // Calls `read` with the live configuration under the read lock; returns what it returns.
    template<class Read>
    auto read(Read&& read) const
    {
        std::shared_lock lock(m_mutex);
        return std::forward<Read>(read)(static_cast<Config const&>(m_config));
    }

    // Under the write lock: `edit` changes a copy (or refuses with its error), the copy is
    // written to config.json, and only a successful write makes it the live one. A failed
    // write changes neither memory nor the file and is returned. `edit` may return nothing.
    // `committed`, when given, sees the new live configuration before the lock is let go.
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
    mutable std::shared_mutex m_mutex;
    Config m_config;
};

}
