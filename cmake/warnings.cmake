# The warning set of every target (the program, the window module, tests, benchmarks and
# tools), applied from the top CMakeLists.txt before any target is made. Third-party
# headers come in as system headers, so only our own code is judged.
#
# With TAVREL_WERROR (the default, so `make test` and CI use it) any warning fails the
# build; -DTAVREL_WERROR=OFF lets a newer compiler's new warnings through while they are
# being looked at.
#
# Left out on purpose: -Wconversion and -Wsign-conversion (char to unsigned char and size
# arithmetic all over the byte-level code: a cast at each would hide more than it shows),
# -Wold-style-cast and -Wzero-as-null-pointer-constant (ICU's and Asio's macros and
# templates expand into our files), -Wuseless-cast (casts to system typedefs such as
# rlim_t or curl's long are needed elsewhere), -Wlogical-op (EAGAIN || EWOULDBLOCK is the
# portable test, equal on Linux), and the optimiser's flow warnings beyond -Wall (they
# change with the optimisation level and the sanitizers).
#
# Code built with the sanitizers (`make sanitize`, the request fuzz target) goes without
# -Wmaybe-uninitialized: the sanitizers' instrumentation makes it fire on correct code
# (Boost.Beast's inlined parser among it), as GCC's manual warns. The same sources are
# built with it, and with -Werror, by the ordinary build, so nothing of ours goes
# unchecked. A build whose CMAKE_CXX_FLAGS hold -fsanitize= also defaults TAVREL_WERROR to
# OFF, since GCC advises against combining -Werror and the sanitizers: the optimiser's
# other flow warnings move with the instrumentation too.
set(TAVREL_SANITIZED_WARNING_OPTIONS -Wno-maybe-uninitialized)
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(tavrel_sanitized_build ON)
else()
  set(tavrel_sanitized_build OFF)
endif()
if(tavrel_sanitized_build)
  option(TAVREL_WERROR "Treat compiler warnings as errors" OFF)
else()
  option(TAVREL_WERROR "Treat compiler warnings as errors" ON)
endif()

set(TAVREL_WARNINGS
  -Wall
  -Wextra
  -Wpedantic
  -Wshadow
  -Wnon-virtual-dtor
  -Woverloaded-virtual
  -Wcast-qual
  -Wextra-semi
  -Wimplicit-fallthrough
  -Wmissing-declarations
  -Wformat=2
  -Wundef
  # A dropped tl::expected (Result among them: errors/expected.hpp makes it [[nodiscard]])
  # fails every build, the sanitizers' and TAVREL_WERROR=OFF's too.
  -Werror=unused-result)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND TAVREL_WARNINGS -Wduplicated-cond)
  # Before GCC 14 -Wmissing-field-initializers (in -Wextra) also flags the members a C++20
  # designated initializer leaves to their defaults, as in AppOptions { .update_delays = ... }.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 14)
    list(APPEND TAVREL_WARNINGS -Wno-missing-field-initializers)
  endif()
  # GCC 12's -Wrestrict misreads libstdc++'s own string concatenation once -O3 inlines it
  # (GCC bug 105651, mended in 12.3): the release build (`make run`) would fail in <string>.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 12.3)
    list(APPEND TAVREL_WARNINGS $<$<CONFIG:Release>:-Wno-restrict>)
  endif()
endif()

add_compile_options(
  "$<$<COMPILE_LANGUAGE:CXX>:${TAVREL_WARNINGS}>"
  "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:${TAVREL_WERROR}>>:-Werror>")
if(tavrel_sanitized_build)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${TAVREL_SANITIZED_WARNING_OPTIONS}>")
endif()
