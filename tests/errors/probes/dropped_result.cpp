// Compiled by the tests (tests/CMakeLists.txt), never linked. With TAVREL_PROBE_DROP_VALUE or
// TAVREL_PROBE_DROP_VOID a Result is dropped and the compile must fail on unused-result;
// without either the same code keeps or visibly discards its results and must compile.
#include "errors/result.hpp"

namespace tavrel {

Result<int> probe_count();
Result<void> probe_step();
void probe_use();

void probe_use()
{
#if defined(TAVREL_PROBE_DROP_VALUE)
    probe_count();
#elif defined(TAVREL_PROBE_DROP_VOID)
    probe_step();
#else
    if (auto count = probe_count())
        (void)*count;
    // Left alone on purpose: a visible discard compiles.
    (void)probe_step();
#endif
}

}
