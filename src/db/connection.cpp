/*
 * Wraps one SQLite handle and compiles and runs SQL text on it. open() gives a connection that
 * owns the handle, configure() sets it up, and prepare(), prepare_kept() and execute_batch() turn
 * text into statements, reporting a failure with SQLite's own message. Kept statements belong to
 * the connection, which finalizes them when it closes.
 */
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
    close();
}

Connection::Connection(Connection&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr))
    , m_after_statement(std::move(other.m_after_statement))
    , m_row_changed(std::move(other.m_row_changed))
    , m_kept(std::move(other.m_kept))
{
    // A moved-from map need not be empty; clearing it keeps the other connection's destructor from
    // finalizing statements that now belong here.
    other.m_kept.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        close();
        m_connection = std::exchange(other.m_connection, nullptr);
        m_after_statement = std::move(other.m_after_statement);
        m_row_changed = std::move(other.m_row_changed);
        m_kept = std::move(other.m_kept);
        other.m_kept.clear();
    }
    return *this;
}

void Connection::close()
{
    for (auto& [sql, kept] : m_kept)
        sqlite3_finalize(kept.statement);
    m_kept.clear();
    if (m_connection)
        sqlite3_close_v2(m_connection);
    m_connection = nullptr;
}

AppError Connection::failure() const
{
    // SQLite holds the message of the latest failed call, so this must run before anything else
    // uses the connection.
    return AppError::database(sqlite3_errmsg(m_connection));
}

Result<Connection> Connection::open(std::string const& utf8_path, int flags)
{
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(utf8_path.c_str(), &raw, flags, nullptr);
    // SQLite usually hands out a handle even when opening fails, and it must be closed; owning it
    // before the check does that on every path.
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

Result<Statement> Connection::prepare_kept(std::string_view sql)
{
    auto found = m_kept.find(sql);
    if (found == m_kept.end()) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v3(m_connection, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                nullptr)
            != SQLITE_OK)
            return fail(failure());
        found = m_kept.emplace(std::string(sql), KeptStatement { raw, false }).first;
    }
    // A compiled statement has one set of bindings and one position, so a nested use of the same
    // text gets its own.
    if (found->second.in_use)
        return prepare(sql);
    found->second.in_use = true;
    return Statement(found->second.statement, m_connection, &found->second.in_use);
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
        // Only the first statement was compiled: for "A; B;" the tail points just after "A;", and
        // the next round starts there.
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

// Runs from the guard's destructor in transaction(), also when COMMIT itself failed; the result is
// dropped because a destructor cannot return it.
void Connection::rollback()
{
    // Nothing to do when SQLite already ended the transaction (some failures roll back by themselves).
    if (!sqlite3_get_autocommit(m_connection))
        sqlite3_exec(m_connection, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::int64_t Connection::changes() const
{
    // Counts the latest INSERT, UPDATE or DELETE; another kind of statement leaves the former
    // number standing.
    return sqlite3_changes64(m_connection);
}

// The callback must not prepare or step statements on this connection, which SQLite forbids inside
// the hook.
void Connection::on_row_change(std::function<void(std::string_view table)> callback)
{
    m_row_changed = std::make_unique<std::function<void(std::string_view)>>(std::move(callback));
    sqlite3_update_hook(
        m_connection,
        [](void* context, int, char const*, char const* table, sqlite3_int64) {
            (*static_cast<std::function<void(std::string_view)>*>(context))(table);
        },
        m_row_changed.get());
}

}
