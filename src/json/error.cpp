/*
 * Holds a reading failure and renders it as text, adding the place and the path only where they
 * are known.
 */
#include "json/error.hpp"

namespace tavrel::json_text {

Error::Error(ErrorCategory category, std::string message, std::optional<Position> position)
    : m_category(category)
    , m_message(std::move(message))
    , m_position(position)
{
}

std::string const& Error::empty_path()
{
    // path() returns a reference, so the empty string must outlive the call.
    static std::string const empty;
    return empty;
}

std::string Error::to_string() const
{
    if (!m_position)
        return m_message;
    return m_message + " at line " + std::to_string(m_position->line) + " column " + std::to_string(m_position->column);
}

std::string Error::to_string_with_path() const
{
    if (path().empty())
        return to_string();
    return path() + ": " + to_string();
}

}
