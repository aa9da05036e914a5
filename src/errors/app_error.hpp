#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace tavrel {

// The sixteen kinds, in their fixed order: the index selects the code.
enum class ErrorKind {
    Io,
    Json,
    Database,
    ConfigMissing,
    ConfigInvalid,
    ModelNotFound,
    ModelAlreadyInstalled,
    ModelIsActive,
    RuntimeError,
    RuntimeNotRunning,
    NetworkError,
    AuthError,
    SubscriptionError,
    PathError,
    NotImplemented,
    Generic,
};

// The single error type of the program. The payload is one text: for Io, Json and
// Database it is the wrapped layer's own description.
class AppError {
public:
    AppError(ErrorKind kind, std::string text);

    static AppError io(std::string description) { return { ErrorKind::Io, std::move(description) }; }
    static AppError json(std::string description) { return { ErrorKind::Json, std::move(description) }; }
    static AppError database(std::string description) { return { ErrorKind::Database, std::move(description) }; }
    static AppError config_missing(std::string t) { return { ErrorKind::ConfigMissing, std::move(t) }; }
    static AppError config_invalid(std::string t) { return { ErrorKind::ConfigInvalid, std::move(t) }; }
    static AppError model_not_found(std::string t) { return { ErrorKind::ModelNotFound, std::move(t) }; }
    static AppError model_already_installed(std::string t)
    {
        return { ErrorKind::ModelAlreadyInstalled, std::move(t) };
    }
    static AppError model_is_active(std::string t) { return { ErrorKind::ModelIsActive, std::move(t) }; }
    static AppError runtime(std::string t) { return { ErrorKind::RuntimeError, std::move(t) }; }
    static AppError runtime_not_running() { return { ErrorKind::RuntimeNotRunning, {} }; }
    static AppError network(std::string t) { return { ErrorKind::NetworkError, std::move(t) }; }
    static AppError auth(std::string t) { return { ErrorKind::AuthError, std::move(t) }; }
    static AppError subscription(std::string t) { return { ErrorKind::SubscriptionError, std::move(t) }; }
    static AppError path(std::string t) { return { ErrorKind::PathError, std::move(t) }; }
    static AppError not_implemented(std::string t) { return { ErrorKind::NotImplemented, std::move(t) }; }
    static AppError generic(std::string t) { return { ErrorKind::Generic, std::move(t) }; }
    // An I/O error from errno, described the way the system describes it.
    static AppError from_errno(int err);

    ErrorKind kind() const { return m_kind; }
    std::string const& text() const { return m_text; }

    // "IO error: …", "Runtime not running", the bare text for Generic, …
    std::string message() const;
    // "IO_ERROR" … "GENERIC_ERROR".
    std::string_view code() const;
    // {"code": …, "message": …}, code first.
    nlohmann::ordered_json to_json() const;
    // Kind name with the payload's quoted form: PathError("Cannot determine home directory").
    std::string debug() const;

    bool operator==(AppError const&) const = default;

private:
    ErrorKind m_kind;
    std::string m_text;
};

std::string_view kind_name(ErrorKind);
std::string_view kind_code(ErrorKind);
// A text written in double quotes with escapes, as the debug form writes payloads.
std::string debug_quote(std::string_view);
// The system's description of an errno, as errors show it: "No such file or directory (os error 2)".
std::string os_error_text(int err);

}
