#pragma once

#include "errors/app_error.hpp"
#include "errors/expected.hpp"

namespace tavrel {

template<typename T, typename E = AppError>
using Result = tl::expected<T, E>;

using tl::unexpected;

inline unexpected<AppError> fail(AppError error)
{
    return unexpected<AppError>(std::move(error));
}

namespace detail {
template<typename T, typename E>
inline T try_value(tl::expected<T, E>&& r)
{
    return std::move(*r);
}
template<typename E>
inline void try_value(tl::expected<void, E>&&)
{
}
}

}

// Propagates the error of an expected; evaluates to its value (nothing for expected<void>).
// A GNU statement expression: __extension__ keeps -Wpedantic quiet about it. Each use
// names its variable anew (__COUNTER__), so a TRY inside another's argument shadows nothing.
#define TRY(expr) TAVREL_TRY_AS(expr, TAVREL_TRY_NAME(__COUNTER__))
#define TAVREL_TRY_NAME(n) TAVREL_TRY_JOIN(_tavrel_try_, n)
#define TAVREL_TRY_JOIN(a, b) a##b
#define TAVREL_TRY_AS(expr, name)                                                                                      \
    __extension__({                                                                                                    \
        auto&& name = (expr);                                                                                          \
        if (!name.has_value())                                                                                         \
            return ::tl::unexpected(std::move(name).error());                                                          \
        ::tavrel::detail::try_value(std::move(name));                                                                  \
    })
