#pragma once

#include "db/connection.hpp"
#include "errors/result.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

namespace tavrel {

// The one SQLite connection of the process behind one lock. Every data-access operation
// is one call of with(), which holds the lock for that operation alone.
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
        return std::forward<Operation>(operation)(m_connection);
    }

    std::filesystem::path const& file() const { return m_file; }

private:
    DatabaseHandle(Connection connection, std::filesystem::path file);

    std::mutex m_mutex;
    Connection m_connection;
    std::filesystem::path const m_file;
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
