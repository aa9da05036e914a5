#pragma once

#include "errors/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tavrel {

// One prepared statement, finalized when it goes out of scope (one its connection keeps
// prepared is reset instead, its parameters cleared, and handed back). Parameters are
// bound by position (?1, ?2, ...); column reads are typed and fail on a value of another
// type.
class Statement {
public:
    Statement(sqlite3_stmt* statement, sqlite3* connection);
    // A statement the connection keeps: `in_use` is cleared when this one lets it go.
    Statement(sqlite3_stmt* statement, sqlite3* connection, bool* in_use);
    ~Statement();
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    Statement(Statement const&) = delete;
    Statement& operator=(Statement const&) = delete;

    Result<void> bind(int index, std::string_view text);
    Result<void> bind(int index, char const* text) { return bind(index, std::string_view(text)); }
    Result<void> bind(int index, std::string const& text) { return bind(index, std::string_view(text)); }
    Result<void> bind(int index, std::int64_t number);
    Result<void> bind(int index, std::uint64_t number) { return bind(index, static_cast<std::int64_t>(number)); }
    Result<void> bind(int index, std::optional<std::string> const& text);
    Result<void> bind(int index, std::nullptr_t);

    template<class... P>
    Result<void> bind_all(P const&... params)
    {
        int index = 0;
        Result<void> result;
        ((result ? (void)(result = bind(++index, params)) : void()), ...);
        return result;
    }

    // True when a row is ready to be read, false when the statement has finished.
    Result<bool> step();

    Result<std::string> text(int column) const;
    Result<std::optional<std::string>> optional_text(int column) const;
    Result<std::int64_t> integer(int column) const;
    Result<double> real(int column) const;
    Result<bool> boolean(int column) const;

private:
    AppError sqlite_failure() const;
    AppError column_type_failure(int column, std::string_view expected) const;
    void release();

    sqlite3_stmt* m_statement;
    sqlite3* m_connection;
    bool* m_kept_in_use = nullptr;
};

}
