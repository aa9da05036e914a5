#include "db/connection.hpp"

#include <sqlite3.h>
#include <utility>

namespace tavrel {

Connection::Connection(sqlite3* connection)
    : m_connection(connection)
{
}

Connection::~Connection()
{
    if (m_connection)
        sqlite3_close_v2(m_connection);
}

Connection::Connection(Connection&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr))
    , m_after_statement(std::move(other.m_after_statement))
{
}

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        if (m_connection)
            sqlite3_close_v2(m_connection);
        m_connection = std::exchange(other.m_connection, nullptr);
        m_after_statement = std::move(other.m_after_statement);
    }
    return *this;
}

AppError Connection::failure() const
{
    return AppError::database(sqlite3_errmsg(m_connection));
}

Result<Connection> Connection::open(std::string const& utf8_path, int flags)
{
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(utf8_path.c_str(), &raw, flags, nullptr);
    Connection connection(raw);
    if (rc != SQLITE_OK) {
        if (!raw)
            return fail(AppError::database(sqlite3_errstr(rc)));
        return fail(connection.failure());
    }
    return connection;
}

Result<void> Connection::configure(int busy_timeout_ms)
{
    if (sqlite3_extended_result_codes(m_connection, 1) != SQLITE_OK
        || sqlite3_busy_timeout(m_connection, busy_timeout_ms) != SQLITE_OK)
        return fail(failure());
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_connection, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
        return fail(failure());
    return Statement(raw, m_connection);
}

Result<void> Connection::execute_batch(std::string_view sql)
{
    char const* next = sql.data();
    char const* end = sql.data() + sql.size();
    while (next < end) {
        sqlite3_stmt* raw = nullptr;
        char const* tail = nullptr;
        if (sqlite3_prepare_v2(m_connection, next, static_cast<int>(end - next), &raw, &tail) != SQLITE_OK)
            return fail(failure());
        next = tail;
        if (!raw)
            continue; // white space or a comment
        Statement statement(raw, m_connection);
        while (TRY(statement.step())) { }
    }
    return {};
}

void Connection::after_statement()
{
    if (m_after_statement)
        m_after_statement();
}

void Connection::rollback()
{
    // Nothing to do when SQLite already ended the transaction (some failures roll back by themselves).
    if (!sqlite3_get_autocommit(m_connection))
        sqlite3_exec(m_connection, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::int64_t Connection::changes() const
{
    return sqlite3_changes64(m_connection);
}

}
