#include "ConvolverKernels.h"

#include <cmath>
#include <cstring>

namespace
{
typedef float Vec8 __attribute__((vector_size(32)));
typedef int Vec8i __attribute__((vector_size(32)));
// Alignment 4 lets a load start at any float, which the FIR needs because its input pointer moves
// back one sample per tap. may_alias permits the access to plain float arrays.
typedef float Vec8u __attribute__((vector_size(32), aligned(4), may_alias));

// Unaligned access through a vector type of float alignment (helper
// functions taking or returning 32-byte vectors would change the baseline ABI).
#define TARNWICK_UNALIGNED(p) (*reinterpret_cast<const Vec8u*>(p))
#define TARNWICK_UNALIGNED_OUT(p) (*reinterpret_cast<Vec8u*>(p))

// acc += a b lane by lane: one rounding per lane in the fused build (std::fma,
// which the AVX2+FMA build turns into one vector instruction), two in the
// baseline. The fused multiply-adds are written out, never left to the
// compiler's contraction, so that each build rounds the same way however it
// is inlined. By reference: vector arguments by value would change the ABI.
template <bool Fused> inline void multiplyAdd(Vec8& acc, const Vec8& a, const Vec8& b)
{
    if constexpr (Fused)
    {
        for (int k = 0; k < 8; ++k)
            acc[k] = std::fma(a[k], b[k], acc[k]);
    }
    else
        acc = acc + a * b;
}

// acc += a x lane by lane for the eight floats at p (any alignment), with a
// scalar a for every lane.
template <bool Fused> inline void multiplyAdd(Vec8& acc, float a, const float* p)
{
    if constexpr (Fused)
    {
        for (int k = 0; k < 8; ++k)
            acc[k] = std::fma(a, TARNWICK_UNALIGNED(p)[k], acc[k]);
    }
    else
        acc = acc + a * TARNWICK_UNALIGNED(p);
}

template <bool Fused> inline float multiplyAdd(float a, float b, float acc)
{
    if constexpr (Fused)
        return std::fma(a, b, acc);
    else
        return acc + a * b;
}

// Four bins a vector: (xr + i xi)(hr + i hi) = (xr hr - xi hi) + i (xi hr + xr hi),
// as x * [hr hr] + [-xi xr] * [hi hi] lane by lane.
template <bool Fused> inline void multiplyAccumulateBody(const float* x, const float* h, float* acc, int bins)
{
    const Vec8 sign = {-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f};
    const Vec8i realParts = {0, 0, 2, 2, 4, 4, 6, 6};
    const Vec8i imaginaryParts = {1, 1, 3, 3, 5, 5, 7, 7};
    const Vec8i swapped = {1, 0, 3, 2, 5, 4, 7, 6};
    const int vectors = bins / 4;
    const auto* xv = reinterpret_cast<const Vec8*>(x);
    const auto* hv = reinterpret_cast<const Vec8*>(h);
    auto* av = reinterpret_cast<Vec8*>(acc);
    for (int v = 0; v < vectors; ++v)
    {
        const Vec8 hr = __builtin_shuffle(hv[v], realParts);
        const Vec8 hi = __builtin_shuffle(hv[v], imaginaryParts);
        const Vec8 xs = __builtin_shuffle(xv[v], swapped) * sign;
        Vec8 sum = av[v];
        multiplyAdd<Fused>(sum, xv[v], hr);
        multiplyAdd<Fused>(sum, xs, hi);
        av[v] = sum;
    }
    for (int b = 4 * vectors; b < bins; ++b)
    {
        const float xr = x[2 * b], xi = x[2 * b + 1], hr = h[2 * b], hi = h[2 * b + 1];
        acc[2 * b] = multiplyAdd<Fused>(-xi, hi, multiplyAdd<Fused>(xr, hr, acc[2 * b]));
        acc[2 * b + 1] = multiplyAdd<Fused>(xr, hi, multiplyAdd<Fused>(xi, hr, acc[2 * b + 1]));
    }
}

// Eight outputs a vector, taps in order 0..tapCount-1 for every output; four
// independent groups at a time hide the latency of the accumulation chain.
template <bool Fused>
inline void directFirBody(const float* taps, int tapCount, const float* x, float* y, int n)
{
    int i = 0;
    for (; i + 32 <= n; i += 32)
    {
        Vec8 a0 = {}, a1 = {}, a2 = {}, a3 = {};
        for (int j = 0; j < tapCount; ++j)
        {
            const float t = taps[j];
            const float* p = x + i - j;
            multiplyAdd<Fused>(a0, t, p);
            multiplyAdd<Fused>(a1, t, p + 8);
            multiplyAdd<Fused>(a2, t, p + 16);
            multiplyAdd<Fused>(a3, t, p + 24);
        }
        TARNWICK_UNALIGNED_OUT(y + i) = a0;
        TARNWICK_UNALIGNED_OUT(y + i + 8) = a1;
        TARNWICK_UNALIGNED_OUT(y + i + 16) = a2;
        TARNWICK_UNALIGNED_OUT(y + i + 24) = a3;
    }
    for (; i < n; i += 8)
    {
        Vec8 a = {};
        for (int j = 0; j < tapCount; ++j)
            multiplyAdd<Fused>(a, taps[j], x + i - j);
        if (i + 8 <= n)
            TARNWICK_UNALIGNED_OUT(y + i) = a;
        else
            std::memcpy(y + i, &a, static_cast<std::size_t>(n - i) * sizeof(float));
    }
}

void multiplyAccumulateBaseline(const float* x, const float* h, float* acc, int bins)
{
    multiplyAccumulateBody<false>(x, h, acc, bins);
}

void directFirBaseline(const float* taps, int tapCount, const float* x, float* y, int n)
{
    directFirBody<false>(taps, tapCount, x, y, n);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARNWICK_CONVOLVER_FUSED 1
__attribute__((target("avx2,fma"), flatten)) void multiplyAccumulateFused(const float* x, const float* h,
                                                                          float* acc, int bins)
{
    multiplyAccumulateBody<true>(x, h, acc, bins);
}

__attribute__((target("avx2,fma"), flatten)) void directFirFused(const float* taps, int tapCount,
                                                                 const float* x, float* y, int n)
{
    directFirBody<true>(taps, tapCount, x, y, n);
}
#else
#define TARNWICK_CONVOLVER_FUSED 0
#endif

struct Kernels
{
    void (*multiplyAccumulate)(const float*, const float*, float*, int);
    void (*directFir)(const float*, int, const float*, float*, int);
    const char* name;
};

Kernels chooseKernels()
{
#if TARNWICK_CONVOLVER_FUSED
    // Needed if the first call comes from a static initialiser that runs before the runtime has
    // filled in its processor data.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return {multiplyAccumulateFused, directFirFused, "avx2-fma"};
#endif
    return {multiplyAccumulateBaseline, directFirBaseline, "baseline"};
}

const Kernels& kernels()
{
    // Initialisation of a local static is thread-safe, so simultaneous first calls still make a
    // single choice.
    static const Kernels chosen = chooseKernels();
    return chosen;
}
} // namespace

void spectrumMultiplyAccumulate(const float* x, const float* h, float* acc, int bins)
{
    kernels().multiplyAccumulate(x, h, acc, bins);
}

void directFir(const float* taps, int tapCount, const float* x, float* y, int n)
{
    kernels().directFir(taps, tapCount, x, y, n);
}

const char* convolverKernelName()
{
    return kernels().name;
}
