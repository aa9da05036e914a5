#pragma once

#include "db/statement.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

struct sqlite3;

namespace tavrel {

// One open SQLite connection, closed when it goes out of scope. A statement is prepared
// for its call and finalized before the call returns, except the few that a frequent read
// keeps prepared (prepare_kept). No statement outlives its connection.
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
    // Like prepare(), for a read made on every call of a frequent request: the statement
    // is prepared once and kept for the connection's life; the Statement returned resets
    // it when it goes out of scope. While it is held, the same text is prepared anew.
    Result<Statement> prepare_kept(std::string_view sql);

    // Prepares and steps each statement of a script in turn; rows they yield are ignored.
    Result<void> execute_batch(std::string_view sql);

    // One statement with its parameters bound in order; returns the number of changed rows.
    template<class... P>
    Result<std::int64_t> execute(std::string_view sql, P const&... params)
    {
        Statement statement = TRY(prepare(sql));
        TRY(statement.bind_all(params...));
        while (TRY(statement.step())) { }
        after_statement();
        return changes();
    }

    // Runs `body` (returning a Result) between BEGIN IMMEDIATE and COMMIT: an operation that
    // writes several rows lands whole or not at all. A failure, or an exception passing
    // through, rolls back.
    template<class Body>
    auto transaction(Body&& body) -> std::invoke_result_t<Body&>
    {
        TRY(execute_batch("BEGIN IMMEDIATE"));
        RollbackGuard guard { *this };
        auto result = body();
        if (!result)
            return result;
        TRY(execute_batch("COMMIT"));
        guard.committed = true;
        return result;
    }

    // Tests only: called after each statement that execute() ran, so a test can stop a
    // writer between two statements of one operation.
    void set_after_statement_for_testing(std::function<void()> hook) { m_after_statement = std::move(hook); }

    std::int64_t changes() const;

    // Called with the table's name for each row that a statement on this connection inserts,
    // updates or deletes (SQLite's update hook: not for a DROP TABLE, nor for a DELETE of
    // every row without a WHERE clause). Before the change is committed.
    void on_row_change(std::function<void(std::string_view table)>);

private:
    struct RollbackGuard {
        Connection& connection;
        bool committed = false;
        ~RollbackGuard()
        {
            if (!committed)
                connection.rollback();
        }
    };

    struct KeptStatement {
        sqlite3_stmt* statement = nullptr;
        bool in_use = false;
    };

    explicit Connection(sqlite3* connection);
    AppError failure() const;
    void after_statement();
    void rollback();
    void close();

    sqlite3* m_connection;
    std::function<void()> m_after_statement;
    // Held apart, so that SQLite's pointer to it survives a move of the connection.
    std::unique_ptr<std::function<void(std::string_view)>> m_row_changed;
    // By SQL text; map nodes stay put, so a held Statement's flag survives a move.
    std::map<std::string, KeptStatement, std::less<>> m_kept;
};

}
