#pragma once

// Every tl::expected of the program, Result among them, is [[nodiscard]]: a dropped one is
// an error of the build (-Werror=unused-result, cmake/warnings.cmake) in every build type.
// A result left alone on purpose is discarded visibly, with (void) and a comment saying why.
//
// tl-expected has no attribute of its own, so the attribute goes on a declaration of the
// class template ahead of its definition. That must come first: include this header, never
// <tl/expected.hpp> itself.
#ifdef TL_EXPECTED_HPP
#error "<tl/expected.hpp> was included before errors/expected.hpp: its expected would not be [[nodiscard]]"
#endif

namespace tl {
template<class T, class E>
class [[nodiscard]] expected;
}

#include <tl/expected.hpp>
