#include "errors/app_error.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

namespace tavrel {

namespace {

struct KindInfo {
    std::string_view name;
    std::string_view code;
    std::string_view prefix;
};

constexpr std::array<KindInfo, 16> kinds { {
    { "Io", "IO_ERROR", "IO error: " },
    { "Json", "JSON_ERROR", "JSON error: " },
    { "Database", "DATABASE_ERROR", "Database error: " },
    { "ConfigMissing", "CONFIG_MISSING", "Config missing: " },
    { "ConfigInvalid", "CONFIG_INVALID", "Config invalid: " },
    { "ModelNotFound", "MODEL_NOT_FOUND", "Model not found: " },
    { "ModelAlreadyInstalled", "MODEL_ALREADY_INSTALLED", "Model already installed: " },
    { "ModelIsActive", "MODEL_IS_ACTIVE", "Model is active: " },
    { "RuntimeError", "RUNTIME_ERROR", "Runtime error: " },
    { "RuntimeNotRunning", "RUNTIME_NOT_RUNNING", "Runtime not running" },
    { "NetworkError", "NETWORK_ERROR", "Network error: " },
    { "AuthError", "AUTH_ERROR", "Auth error: " },
    { "SubscriptionError", "SUBSCRIPTION_ERROR", "Subscription error: " },
    { "PathError", "PATH_ERROR", "Path error: " },
    { "NotImplemented", "NOT_IMPLEMENTED", "Not implemented: " },
    { "Generic", "GENERIC_ERROR", "" },
} };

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
    return std::string(kind_name(m_kind)) + "(" + debug_quote(m_text) + ")";
}

std::string os_error_text(int err)
{
    return AppError::from_errno(err).text();
}

}
