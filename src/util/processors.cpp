/*
 * Counts the CPUs in the affinity mask, and asks the standard library if that fails.
 */
#include "util/processors.hpp"

#include <sched.h>

#include <thread>

namespace tavrel {

unsigned usable_processor_count()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

}
