#pragma once

// The instruction set the stages' block and pair functions run on.
//
// The library is built for any x86-64 processor. Where the compiler allows it
// (GCC or Clang on x86-64) the block and pair loops are built a second time
// for AVX2 with fused multiply-add, and that build runs on processors that
// have both, chosen at first use. A fused multiply-add rounds once where the
// baseline build rounds twice, so the two builds differ by rounding (and, at
// the rare sample where that tips a Newton convergence test, by up to a
// step of the solve); the baseline build gives bit for bit what the
// per-sample functions give. The drive's loops, whose Newton path fused
// multiply-adds lengthen, have no fused build: in the fused set its pair loop
// runs an AVX2 build without them (TARNWICK_WIDE_KERNEL), bit for bit the
// baseline.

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
// The baseline arithmetic in AVX2 encoding, without fused multiply-add: bit
// for bit the baseline kernel (the same IEEE operations in the same order),
// with three-operand instructions that spare register copies. For a loop
// whose fused build is slower, where the fused set runs.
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
