#pragma once

#include "db/connection.hpp"

#include <optional>
#include <type_traits>
#include <vector>

namespace tavrel {

// A row mapper takes the statement positioned on a row and returns Result<T>.
template<class Map>
using MappedType = typename std::invoke_result_t<Map&, Statement const&>::value_type;

inline AppError no_rows_failure()
{
    return AppError::database("Query returned no rows");
}

// The first row a prepared statement yields, mapped, or nullopt when it yields none;
// further rows are ignored.
template<class Map, class... P>
Result<std::optional<MappedType<Map>>> first_row(Result<Statement> prepared, Map&& map, P const&... params)
{
    Statement statement = TRY(std::move(prepared));
    TRY(statement.bind_all(params...));
    if (!TRY(statement.step()))
        return std::optional<MappedType<Map>>();
    return std::optional<MappedType<Map>>(TRY(map(static_cast<Statement const&>(statement))));
}

// The first row mapped, or nullopt when the statement yields none; further rows are ignored.
template<class Map, class... P>
Result<std::optional<MappedType<Map>>> query_first(Connection& db, std::string_view sql, Map&& map, P const&... params)
{
    return first_row(db.prepare(sql), std::forward<Map>(map), params...);
}

// The first row mapped; no row is the failure "Query returned no rows".
template<class Map, class... P>
Result<MappedType<Map>> query_one(Connection& db, std::string_view sql, Map&& map, P const&... params)
{
    auto row = TRY(query_first(db, sql, std::forward<Map>(map), params...));
    if (!row)
        return fail(no_rows_failure());
    return std::move(*row);
}

// Every row that maps, in statement order. A row that does not map is left out; a failure
// while stepping ends the list with the rows read so far. Preparing and binding must succeed.
template<class Map, class... P>
Result<std::vector<MappedType<Map>>> query_rows(Connection& db, std::string_view sql, Map&& map, P const&... params)
{
    Statement statement = TRY(db.prepare(sql));
    TRY(statement.bind_all(params...));
    std::vector<MappedType<Map>> rows;
    for (;;) {
        auto more = statement.step();
        if (!more || !*more)
            break;
        if (auto row = map(static_cast<Statement const&>(statement)))
            rows.push_back(std::move(*row));
    }
    return rows;
}

// Column readers usable as row mappers.
inline Result<std::string> first_text(Statement const& row)
{
    return row.text(0);
}
inline Result<std::int64_t> first_integer(Statement const& row)
{
    return row.integer(0);
}
inline Result<bool> first_boolean(Statement const& row)
{
    return row.boolean(0);
}

}
