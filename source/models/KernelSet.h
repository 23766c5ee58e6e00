#pragma once

// The instruction set the stages' block and pair functions run on.
//
// The library is built for any x86-64 processor. Where the compiler allows it
// (GCC or Clang on x86-64) the block and pair loops are built a second time
// for AVX2 with fused multiply-add, and that build runs on processors that
// have both, chosen at first use. The sources are compiled without
// floating-point contraction (-ffp-contract=off): a multiply-add fuses only
// where the code writes std::fma, never because the optimiser happened to
// inline a product next to a sum. The stages write none (in the Newton loops
// a fused step moves convergence tests, and the drive's loops run longer
// with them), so the fused set gives bit for bit what the baseline set and
// the per-sample functions give: three-operand AVX2 encoding of the same
// IEEE operations in the same order.

enum class KernelSet
{
    baseline,
    fused // AVX2 and FMA
};

// The set the block and pair functions use now.
KernelSet activeKernelSet();

// Whether this build holds the fused kernels and the processor runs them.
bool fusedKernelsAvailable();

// Lets the block and pair functions use the fused build where available
// (the default) or holds them to the baseline build. Not while a stage runs.
void allowFusedKernels(bool allow);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARNWICK_FUSED_KERNELS 1
// A kernel is one function with everything it calls inlined, so that the
// whole loop is built for the kernel's instruction set.
#define TARNWICK_FUSED_KERNEL __attribute__((target("avx2,fma"), flatten))
#define TARNWICK_BASELINE_KERNEL __attribute__((flatten))
// The baseline arithmetic in AVX2 encoding, with three-operand instructions
// that spare register copies, and no FMA in the instruction set at all.
#define TARNWICK_WIDE_KERNEL __attribute__((target("avx2"), flatten))
#else
#define TARNWICK_FUSED_KERNELS 0
#define TARNWICK_FUSED_KERNEL
#define TARNWICK_BASELINE_KERNEL
#define TARNWICK_WIDE_KERNEL
#endif

// A rare path of a kernel's loop (a solve that ran out of iterations): kept
// out of line, in the baseline build, so that the kernels do not inline it
// and their loops stay as tight as without it.
#if defined(__GNUC__) || defined(__clang__)
#define TARNWICK_RARE_PATH __attribute__((noinline, cold))
#else
#define TARNWICK_RARE_PATH
#endif
