#pragma once

#include "errors/expected.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace tavrel::json_text {

// A place in a JSON text: line from 1, column = bytes consumed on that line.
struct Position {
    size_t line = 1;
    size_t column = 0;
    bool operator==(Position const&) const = default;
};

// Syntax and Eof: the text is not well-formed JSON (a Manager API body answers 400);
// Data: well-formed JSON that does not fit the expected shape (422).
enum class ErrorCategory {
    Syntax,
    Eof,
    Data,
};

// One reading failure: the message, where it was noticed in the text (absent when the
// value came from a tree) and the path of the failing value ("messages[0].content",
// empty at the top level).
class Error {
public:
    Error(ErrorCategory category, std::string message, std::optional<Position> position = std::nullopt);

    ErrorCategory category() const { return m_category; }
    bool is_syntax() const { return m_category != ErrorCategory::Data; }
    std::string const& message() const { return m_message; }
    std::optional<Position> const& position() const { return m_position; }
    std::string const& path() const { return m_path ? *m_path : empty_path(); }

    // "missing field `modelId` at line 1 column 2", or the bare message without a position.
    std::string to_string() const;
    // The same, with "path: " in front when the failure lies below the top level.
    std::string to_string_with_path() const;

    // Used while the failure travels outwards: the innermost value sets each only once.
    bool has_path() const { return m_path.has_value(); }
    void set_path(std::string path) { m_path = std::move(path); }
    void set_position(Position position) { m_position = position; }

    bool operator==(Error const&) const = default;

private:
    static std::string const& empty_path();

    ErrorCategory m_category;
    std::string m_message;
    std::optional<Position> m_position;
    std::optional<std::string> m_path;
};

template<typename T>
using ReadResult = tl::expected<T, Error>;

}
