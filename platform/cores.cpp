/*
 * Prefers the affinity mask on Linux, falling back to the standard library's count.
 */
#include "platform/cores.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace platform {

unsigned usableCores()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency() returns 0 when it cannot tell.
    return n == 0 ? 1 : n;
}

}  // namespace platform
