#pragma once

#include "db/database.hpp"

#include <mutex>
#include <optional>
#include <utility>

namespace tavrel {

// A reading of some rows kept in memory: read from the database once, then given from
// memory until an operation that changed those rows has committed (the handle's
// generation() of the group) or the key the reading was taken for changes. A failed
// reading is given back but not kept.
template<class Key, class Value>
class CommittedCopy {
public:
    // `read` gives a Result<Value>, and runs only when the copy held is stale.
    template<class Read>
    Result<Value> get(DatabaseHandle& db, WatchedRows rows, Key const& key, Read&& read)
    {
        // Taken before the read: a write committed after it makes the copy stale even when
        // the read already saw that write.
        auto generation = db.generation(rows);
        {
            std::lock_guard lock(m_mutex);
            if (m_held && m_held->generation == generation && m_held->key == key)
                return m_held->value;
        }
        Result<Value> value = std::forward<Read>(read)();
        if (!value)
            return value;
        std::lock_guard lock(m_mutex);
        m_held = Held { generation, key, *value };
        return value;
    }

private:
    struct Held {
        std::uint64_t generation = 0;
        Key key;
        Value value;
    };
    std::mutex m_mutex;
    std::optional<Held> m_held;
};

}
