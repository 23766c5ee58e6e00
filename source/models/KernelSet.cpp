/*
 * Chooses between the baseline and fused kernels from two flags in one shared static object: what
 * the processor supports, tested once on first use, and what the caller allows, which can change
 * later.
 */
#include "KernelSet.h"

namespace
{
bool processorRunsFused()
{
#if TARNWICK_FUSED_KERNELS
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

struct Selection
{
    bool available = processorRunsFused();
    bool allowed = true;
};

Selection& selection()
{
    static Selection s;
    return s;
}
} // namespace

KernelSet activeKernelSet()
{
    const Selection& s = selection();
    return s.available && s.allowed ? KernelSet::fused : KernelSet::baseline;
}

bool fusedKernelsAvailable()
{
    return selection().available;
}

void allowFusedKernels(bool allow)
{
    selection().allowed = allow;
}
