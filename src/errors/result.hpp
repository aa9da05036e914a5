#pragma once

#include "errors/app_error.hpp"
#include <tl/expected.hpp>

namespace tavrel {

template<typename T, typename E = AppError>
using Result = tl::expected<T, E>;

using tl::unexpected;

inline unexpected<AppError> fail(AppError error) { return unexpected<AppError>(std::move(error)); }

namespace detail {
template<typename T, typename E>
inline T try_value(tl::expected<T, E>&& r) { return std::move(*r); }
template<typename E>
inline void try_value(tl::expected<void, E>&&) { }
}

}

// Propagates the error of an expected; evaluates to its value (nothing for expected<void>).
#define TRY(expr)                                                          \
    ({                                                                     \
        auto&& _tavrel_try = (expr);                                       \
        if (!_tavrel_try.has_value())                                      \
            return ::tl::unexpected(std::move(_tavrel_try).error());       \
        ::tavrel::detail::try_value(std::move(_tavrel_try));               \
    })
