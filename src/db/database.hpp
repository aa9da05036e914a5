#pragma once

#include "db/connection.hpp"
#include "errors/result.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tavrel {

// The groups of rows whose committed writes DatabaseHandle counts, for the copies of them
// kept in memory (CommittedCopy): the plan and usage that the status reports
// (subscription_cache, usage_daily), and the installed skill packs a chat chooses from.
enum class WatchedRows { Usage, SkillPacks };
inline constexpr size_t WATCHED_ROW_GROUPS = 2;

// The process's SQLite connection behind one lock: every data-access operation is one
// call of with(), which holds the lock for that operation alone. Frequent reads of the
// Manager API go through read() instead, on read-only connections of their own.
class DatabaseHandle {
public:
    // Opens tavrel.db (created with mode 0600 when missing), sets WAL, foreign keys and the
    // 5-second busy time-out, and creates the schema.
    static Result<std::shared_ptr<DatabaseHandle>> open(std::filesystem::path const& file);

    DatabaseHandle(DatabaseHandle const&) = delete;
    DatabaseHandle& operator=(DatabaseHandle const&) = delete;

    template<class Operation>
    auto with(Operation&& operation)
    {
        std::lock_guard lock(m_mutex);
        WriteMark mark { *this };
        return std::forward<Operation>(operation)(m_connection);
    }

    // Counts the operations of with() that changed a row of the group, each once its changes
    // are committed: a copy of those rows taken while the count stayed the same is still
    // what the database holds. Changes the update hook never reports (a dropped table, a
    // DELETE of every row without a WHERE clause, another process's writes) are not
    // counted; the program makes none to these tables.
    std::uint64_t generation(WatchedRows rows) const
    {
        return m_generations[size_t(rows)].load(std::memory_order_acquire);
    }

    // A read that runs beside other reads and beside a write: on a connection of its own
    // taken from a small pool, which sees what the last committed write left (the database
    // is in WAL mode) and never waits for the lock of with(). Only for operations that
    // read; the connection refuses writes. When no such connection can be opened, the
    // read runs under the lock like any other operation.
    template<class Operation>
    auto read(Operation&& operation)
    {
        auto reader = take_reader();
        if (!reader)
            return with(std::forward<Operation>(operation));
        auto result = std::forward<Operation>(operation)(*reader);
        give_back(std::move(*reader));
        return result;
    }

    std::filesystem::path const& file() const { return m_file; }

private:
    // Ends an operation of with(): after its commit (or rollback), each watched group it
    // changed is counted.
    struct WriteMark {
        DatabaseHandle& db;
        ~WriteMark()
        {
            for (size_t group = 0; group < WATCHED_ROW_GROUPS; ++group)
                if (std::exchange(db.m_changed[group], false))
                    db.m_generations[group].fetch_add(1, std::memory_order_release);
        }
    };

    DatabaseHandle(Connection connection, std::filesystem::path file);
    std::optional<Connection> take_reader();
    void give_back(Connection reader);

    std::mutex m_mutex;
    Connection m_connection;
    std::array<bool, WATCHED_ROW_GROUPS> m_changed {}; // by the operation of with() that runs now
    std::array<std::atomic<std::uint64_t>, WATCHED_ROW_GROUPS> m_generations {};
    std::filesystem::path const m_file;
    std::mutex m_readers_mutex;
    std::vector<Connection> m_readers; // idle read-only connections
};

inline Result<std::shared_ptr<DatabaseHandle>> open_database(std::filesystem::path const& file)
{
    return DatabaseHandle::open(file);
}

template<class Operation>
auto with_db(DatabaseHandle& db, Operation&& operation)
{
    return db.with(std::forward<Operation>(operation));
}

}
