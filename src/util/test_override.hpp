#pragma once

#include <mutex>
#include <optional>

namespace tavrel {

// Settings that tests may replace: the shipped value (a default-constructed T) unless an
// override is set. Safe to read from any thread.
template <class T>
class TestOverride {
public:
    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_override.value_or(T {});
    }
    void set(std::optional<T> value)
    {
        std::lock_guard lock(m_mutex);
        m_override = std::move(value);
    }

private:
    mutable std::mutex m_mutex;
    std::optional<T> m_override;
};

}
