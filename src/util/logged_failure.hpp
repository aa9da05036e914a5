#pragma once

#include "errors/result.hpp"
#include "util/log.hpp"

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tavrel {

// For a step whose failure the caller goes on without: a failure is logged as a warning,
// with what was being done ("Counting the message in today's usage failed: Database error:
// …"), so that its cause is never lost. Gives whether the step succeeded.
template<typename T, typename E>
bool log_if_failed(tl::expected<T, E> const& result, std::string_view doing)
{
    if (result)
        return true;
    if constexpr (std::is_same_v<E, AppError>)
        log_warn(std::string(doing) + " failed: " + result.error().message());
    else
        log_warn(std::string(doing) + " failed: " + std::string(result.error()));
    return false;
}

// The value, or `fallback` after the failure has been logged as log_if_failed does.
template<typename T>
T value_or_logged(Result<T> result, std::string_view doing, T fallback)
{
    if (!log_if_failed(result, doing))
        return fallback;
    return std::move(*result);
}

}
