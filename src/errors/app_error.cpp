/*
 * Turns an error's kind and text into the forms it is shown in: a message, a code, JSON and a
 * quoted debug form. The names, codes and prefixes come from one table indexed by the kind, whose
 * order is checked at compile time, so a lookup needs no search. RuntimeNotRunning is treated
 * apart in the message and debug forms because its fixed phrase takes no payload.
 */
#include "errors/app_error.hpp"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>

namespace tavrel {

namespace {

// The views point at string literals, which live as long as the program, so names and codes can be
// returned as views without a copy.
struct KindInfo {
    ErrorKind kind;
    std::string_view name;
    std::string_view code;
    std::string_view prefix;
};

// Indexed by the kind: one row per kind, in the enum's order, Generic last (checked below).
constexpr KindInfo kinds[] = {
    { ErrorKind::Io, "Io", "IO_ERROR", "IO error: " },
    { ErrorKind::Json, "Json", "JSON_ERROR", "JSON error: " },
    { ErrorKind::Database, "Database", "DATABASE_ERROR", "Database error: " },
    { ErrorKind::ConfigMissing, "ConfigMissing", "CONFIG_MISSING", "Config missing: " },
    { ErrorKind::ConfigInvalid, "ConfigInvalid", "CONFIG_INVALID", "Config invalid: " },
    { ErrorKind::ModelNotFound, "ModelNotFound", "MODEL_NOT_FOUND", "Model not found: " },
    { ErrorKind::ModelAlreadyInstalled, "ModelAlreadyInstalled", "MODEL_ALREADY_INSTALLED",
        "Model already installed: " },
    { ErrorKind::ModelIsActive, "ModelIsActive", "MODEL_IS_ACTIVE", "Model is active: " },
    { ErrorKind::RuntimeError, "RuntimeError", "RUNTIME_ERROR", "Runtime error: " },
    { ErrorKind::RuntimeNotRunning, "RuntimeNotRunning", "RUNTIME_NOT_RUNNING", "Runtime not running" },
    { ErrorKind::NetworkError, "NetworkError", "NETWORK_ERROR", "Network error: " },
    { ErrorKind::AuthError, "AuthError", "AUTH_ERROR", "Auth error: " },
    { ErrorKind::SubscriptionError, "SubscriptionError", "SUBSCRIPTION_ERROR", "Subscription error: " },
    { ErrorKind::PathError, "PathError", "PATH_ERROR", "Path error: " },
    { ErrorKind::NotImplemented, "NotImplemented", "NOT_IMPLEMENTED", "Not implemented: " },
    { ErrorKind::Generic, "Generic", "GENERIC_ERROR", "" },
};

// The loop catches swapped rows and the size test a missing or surplus one: Generic has index 15,
// so 16 rows are required. A new kind must go before Generic, since one placed after it would
// escape the size test.
constexpr bool every_kind_in_its_row()
{
    for (size_t i = 0; i < std::size(kinds); ++i)
        if (static_cast<size_t>(kinds[i].kind) != i)
            return false;
    return std::size(kinds) == static_cast<size_t>(ErrorKind::Generic) + 1;
}
static_assert(every_kind_in_its_row(), "the kinds' table needs one row per ErrorKind, in the enum's order");

// The index is not checked, so the kind must be one of the named enumerators.
KindInfo const& info(ErrorKind kind)
{
    return kinds[static_cast<size_t>(kind)];
}

}

AppError::AppError(ErrorKind kind, std::string text)
    : m_kind(kind)
    , m_text(std::move(text))
{
}

// The number is passed in, so callers must save errno before another call can change it.
AppError AppError::from_errno(int err)
{
    return io(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
}

std::string_view kind_name(ErrorKind kind)
{
    return info(kind).name;
}
std::string_view kind_code(ErrorKind kind)
{
    return info(kind).code;
}

std::string AppError::message() const
{
    // Returns before the payload is used, so a text given to the constructor with this kind does
    // not show.
    if (m_kind == ErrorKind::RuntimeNotRunning)
        return std::string(info(m_kind).prefix);
    return std::string(info(m_kind).prefix) + m_text;
}

std::string_view AppError::code() const
{
    return kind_code(m_kind);
}

nlohmann::ordered_json AppError::to_json() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["code"] = std::string(code());
    out["message"] = message();
    return out;
}

std::string debug_quote(std::string_view text)
{
    std::string out = "\"";
    // Bytes are taken as unsigned so that UTF-8 bytes from 0x80 up pass through unchanged; as
    // negative chars they would fall below 0x20 and be escaped.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[12];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string AppError::debug() const
{
    if (m_kind == ErrorKind::RuntimeNotRunning)
        return std::string(kind_name(m_kind));
    // A Generic error with the text a"b gives Generic("a\"b").
    return std::string(kind_name(m_kind)) + "(" + debug_quote(m_text) + ")";
}

std::string os_error_text(int err)
{
    // Takes text(), not message(), so the "IO error: " prefix is left out.
    return AppError::from_errno(err).text();
}

}
