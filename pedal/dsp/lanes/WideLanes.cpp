#include "dsp/lanes/WideLanes.h"

bool processorHasWideLanes() noexcept
{
#if CINDERHAUL_WIDE_LANES
    // The compiler's own check includes the operating system's support for the wide registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}
