#include "DirectHead.h"

#include <cmath>

// Each kernel is written once and compiled twice: for the baseline
// instruction set and, where the compiler can target it, for AVX2 with FMA,
// chosen once per process by what the processor supports. The sums are split
// so that about sixteen registers' worth of accumulators are in flight: the
// additions then overlap instead of waiting on one another. The wide build
// asks for its fused multiply-adds (std::fma, one rounding per tap); nothing
// is left to the compiler's contraction, so each build rounds the same way
// whatever the optimiser inlines.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define TARNWICK_HEAD_DISPATCH 1
#define TARNWICK_INLINE inline __attribute__((always_inline))
#else
#define TARNWICK_HEAD_DISPATCH 0
#define TARNWICK_INLINE inline
#endif

namespace
{
// acc + a b: one rounding in the fused build, two in the baseline.
template <bool Fused> TARNWICK_INLINE double multiplyAdd(double a, double b, double acc)
{
    if constexpr (Fused)
        return std::fma(a, b, acc);
    else
        return acc + a * b;
}

template <int S, bool Fused>
TARNWICK_INLINE double dotKernel(const double* a, const double* b, std::uint64_t n)
{
    double s[S] = {};
    std::uint64_t i = 0;
    for (; i + S <= n; i += S)
        for (int j = 0; j < S; ++j)
            s[j] = multiplyAdd<Fused>(a[i + j], b[i + j], s[j]);
    for (; i < n; ++i)
        s[0] = multiplyAdd<Fused>(a[i], b[i], s[0]);
    for (int width = S / 2; width > 0; width /= 2)
        for (int j = 0; j < width; ++j)
            s[j] += s[j + width];
    return s[0];
}

// Branches 0 .. G - 1 of the group, with the taps split into U interleaved
// sums (k = u mod U).
template <int G, int U, bool Fused>
TARNWICK_INLINE void headGroup(const double* taps, std::uint64_t stride, const double* x,
                               std::uint64_t length, double* y)
{
    double acc[U][G] = {};
    std::uint64_t k = 0;
    for (; k + U <= length; k += U)
        for (int u = 0; u < U; ++u)
        {
            const double xk = x[-static_cast<std::int64_t>(k + u)];
            const double* t = taps + (k + u) * stride;
            for (int g = 0; g < G; ++g)
                acc[u][g] = multiplyAdd<Fused>(t[g], xk, acc[u][g]);
        }
    for (; k < length; ++k)
    {
        const double xk = x[-static_cast<std::int64_t>(k)];
        const double* t = taps + k * stride;
        for (int g = 0; g < G; ++g)
            acc[0][g] = multiplyAdd<Fused>(t[g], xk, acc[0][g]);
    }
    for (int g = 0; g < G; ++g)
    {
        double sum = acc[0][g];
        for (int u = 1; u < U; ++u)
            sum += acc[u][g];
        y[g] = sum;
    }
}

// Groups of G branches, G * U doubles of accumulators, halving G for the
// rest (with U up to eight).
template <int G, int U, bool Fused>
TARNWICK_INLINE void headGroups(const double* taps, std::uint64_t branches, const double* x,
                                std::uint64_t length, double* y, std::uint64_t b)
{
    for (; b + G <= branches; b += G)
        headGroup<G, U, Fused>(taps + b, branches, x, length, y + b);
    if constexpr (G > 1)
        headGroups<G / 2, (U < 8 ? U * 2 : 8), Fused>(taps, branches, x, length, y, b);
}

double dotBaseline(const double* a, const double* b, std::uint64_t n)
{
    return dotKernel<8, false>(a, b, n); // four two-lane registers
}

void headsBaseline(const double* taps, std::uint64_t branches, const double* x, std::uint64_t length,
                   double* y)
{
    headGroups<8, 2, false>(taps, branches, x, length, y, 0);
}

#if TARNWICK_HEAD_DISPATCH
__attribute__((target("avx2,fma"))) double dotWide(const double* a, const double* b, std::uint64_t n)
{
    return dotKernel<16, true>(a, b, n); // four four-lane registers
}

__attribute__((target("avx2,fma"))) void headsWide(const double* taps, std::uint64_t branches,
                                                   const double* x, std::uint64_t length, double* y)
{
    headGroups<16, 2, true>(taps, branches, x, length, y, 0);
}

bool wide()
{
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
}
#endif

const HeadKernels baseline{dotBaseline, headsBaseline};
#if TARNWICK_HEAD_DISPATCH
const HeadKernels widened{dotWide, headsWide};
const HeadKernels inUse = wide() ? widened : baseline;
#else
const HeadKernels inUse = baseline;
#endif
} // namespace

bool wideHeadKernelsSupported()
{
#if TARNWICK_HEAD_DISPATCH
    return wide();
#else
    return false;
#endif
}

HeadKernels headKernels(bool wideKernels)
{
#if TARNWICK_HEAD_DISPATCH
    return wideKernels && wide() ? widened : baseline;
#else
    (void)wideKernels;
    return baseline;
#endif
}

double dot(const double* a, const double* b, std::uint64_t n)
{
    return inUse.dot(a, b, n);
}

void interleavedHeads(const double* taps, std::uint64_t branches, const double* x, std::uint64_t length,
                      double* y)
{
    inUse.heads(taps, branches, x, length, y);
}
