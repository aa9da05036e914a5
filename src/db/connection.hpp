#pragma once

#include "db/statement.hpp"

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

namespace tavrel {

// One open SQLite connection, closed when it goes out of scope. Every statement is
// prepared for its call and finalized before the call returns; there is no cache.
class Connection {
public:
    // Opens (creating when missing) the file named by a UTF-8 path.
    static Result<Connection> open(std::string const& utf8_path, int flags);

    ~Connection();
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    // Extended result codes on, and the time a write waits for another connection's lock.
    Result<void> configure(int busy_timeout_ms);

    Result<Statement> prepare(std::string_view sql);

    // Prepares and steps each statement of a script in turn; rows they yield are ignored.
    Result<void> execute_batch(std::string_view sql);

    // One statement with its parameters bound in order; returns the number of changed rows.
    template<class... P>
    Result<std::int64_t> execute(std::string_view sql, P const&... params)
    {
        Statement statement = TRY(prepare(sql));
        TRY(statement.bind_all(params...));
        while (TRY(statement.step())) { }
        return changes();
    }

    std::int64_t changes() const;

private:
    explicit Connection(sqlite3* connection);
    AppError failure() const;

    sqlite3* m_connection;
};

}
