/*
 * Wraps one prepared SQLite statement: bind values, step, then read the columns of the current
 * row. Parameters count from 1 and columns from 0, and columns may be read only after step has
 * returned true. A statement is either owned, and finalized at the end, or borrowed from a holder
 * that keeps it for reuse, and then only reset. Column readers check the stored type first, so a
 * value of another type is a failure and not a silent conversion.
 */
#include "db/statement.hpp"

#include <sqlite3.h>
#include <utility>

namespace tavrel {

Statement::Statement(sqlite3_stmt* statement, sqlite3* connection)
    : m_statement(statement)
    , m_connection(connection)
{
}

// The borrowed form. The flag belongs to the holder and must outlive this object, because
// release() writes to it; setting it when the statement is handed out is not done here.
Statement::Statement(sqlite3_stmt* statement, sqlite3* connection, bool* in_use)
    : m_statement(statement)
    , m_connection(connection)
    , m_kept_in_use(in_use)
{
}

Statement::~Statement()
{
    release();
}

// Leaves the source with a null statement, so its destructor does nothing and the statement is
// released once.
Statement::Statement(Statement&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr))
    , m_connection(other.m_connection)
    , m_kept_in_use(std::exchange(other.m_kept_in_use, nullptr))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // Without this check a self-move would release the statement and then go on holding it.
    if (this != &other) {
        release();
        m_statement = std::exchange(other.m_statement, nullptr);
        m_connection = other.m_connection;
        m_kept_in_use = std::exchange(other.m_kept_in_use, nullptr);
    }
    return *this;
}

// Does not null m_statement, so the caller must overwrite the member or end the object right
// after, as the move assignment and the destructor do.
void Statement::release()
{
    if (!m_statement)
        return;
    if (!m_kept_in_use) {
        sqlite3_finalize(m_statement);
        return;
    }
    // Reset ends the run but keeps the bound values, so they are cleared separately; otherwise the
    // next user could run with a leftover parameter. The flag drops last, when the statement is
    // ready for reuse.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    *m_kept_in_use = false;
}

// SQLite keeps only the message of the latest call on the connection, so this has to be called
// before any other call on it.
AppError Statement::sqlite_failure() const
{
    return AppError::database(sqlite3_errmsg(m_connection));
}

Result<void> Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the view need not stay valid until
    // step().
    if (sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        return fail(sqlite_failure());
    return {};
}

Result<void> Statement::bind(int index, std::int64_t number)
{
    if (sqlite3_bind_int64(m_statement, index, number) != SQLITE_OK)
        return fail(sqlite_failure());
    return {};
}

Result<void> Statement::bind(int index, std::optional<std::string> const& text)
{
    if (!text)
        return bind(index, nullptr);
    return bind(index, std::string_view(*text));
}

Result<void> Statement::bind(int index, std::nullptr_t)
{
    if (sqlite3_bind_null(m_statement, index) != SQLITE_OK)
        return fail(sqlite_failure());
    return {};
}

// True means a row is ready to read, false that the statement has finished.
Result<bool> Statement::step()
{
    int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return fail(sqlite_failure());
}

static std::string_view type_name(int type)
{
    switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
    }
}

// Builds a message such as "Column 1 (email) holds NULL, expected TEXT"; the name is left out when
// SQLite gives none.
AppError Statement::column_type_failure(int column, std::string_view expected) const
{
    char const* name = sqlite3_column_name(m_statement, column);
    std::string text = "Column " + std::to_string(column);
    if (name)
        text += std::string(" (") + name + ")";
    text += " holds " + std::string(type_name(sqlite3_column_type(m_statement, column))) + ", expected "
        + std::string(expected);
    return AppError::database(std::move(text));
}

Result<std::string> Statement::text(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT)
        return fail(column_type_failure(column, "TEXT"));
    auto const* bytes = reinterpret_cast<char const*>(sqlite3_column_text(m_statement, column));
    // The length comes from SQLite and not from a terminator, so text with embedded zero bytes is
    // kept whole. It is asked for after sqlite3_column_text, so it counts the bytes of the UTF-8
    // form.
    return std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(m_statement, column)));
}

Result<std::optional<std::string>> Statement::optional_text(int column) const
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
        return std::optional<std::string>();
    return text(column);
}

Result<std::int64_t> Statement::integer(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_INTEGER)
        return fail(column_type_failure(column, "INTEGER"));
    return static_cast<std::int64_t>(sqlite3_column_int64(m_statement, column));
}

Result<double> Statement::real(int column) const
{
    int type = sqlite3_column_type(m_statement, column);
    // Whole numbers are accepted too, so a stored 2 reads as 2.0; NULL and text fail.
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
        return fail(column_type_failure(column, "REAL"));
    return sqlite3_column_double(m_statement, column);
}

Result<bool> Statement::boolean(int column) const
{
    // Any non-zero integer is true; NULL is a failure and not false.
    return integer(column).map([](std::int64_t v) { return v != 0; });
}

}
