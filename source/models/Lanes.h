#pragma once

// Two independent channels side by side in the two lanes of one SSE2
// register (lane 0 the first channel, lane 1 the second).
//
// Lanes behaves like a double under + - * / and negation, lane by lane; each
// lane's result is the IEEE result of the same scalar operation, so code
// written once as a template over double and Lanes gives each lane bit for bit
// what the double instance gives the channel alone (as long as the compiler
// fuses no multiply-add, which the baseline x86-64 build cannot; the fused
// kernels of KernelSet.h may fuse the two instances differently). LaneMask is
// a truth value per lane (all bits set or clear); select() blends by it.
// LaneSegments holds a table segment index per lane.
//
// select, magnitude, isFiniteValue, laneOf and setLane have double forms (first below), so the
// templates use them alike. AllLanes is the update mask of a scalar instance:
// everything updates.
//
// SSE2 is part of every x86-64; elsewhere TARNWICK_LANES is 0 and the pair
// functions run two scalar instances in lockstep instead.

#include <cfloat>
#include <cmath>
#include <cstddef>

struct AllLanes
{
};

template <typename T> T select(AllLanes, T updated, T)
{
    return updated;
}

inline double select(bool m, double updated, double kept)
{
    return m ? updated : kept;
}

inline double magnitude(double x)
{
    return std::fabs(x);
}

inline bool isFiniteValue(double x)
{
    return std::isfinite(x);
}

// a and not b, as for LaneMask below.
inline bool andNot(bool a, bool b)
{
    return a && !b;
}

// One lane's value, read or written (a double is its own only lane).
inline double laneOf(double x, int)
{
    return x;
}

inline void setLane(double& x, int, double value)
{
    x = value;
}

// A build may set TARNWICK_LANES to 0 to run the lockstep pairs on x86 too.
#ifndef TARNWICK_LANES
#if defined(__SSE2__) || defined(_M_X64)
#define TARNWICK_LANES 1
#else
#define TARNWICK_LANES 0
#endif
#endif

#if TARNWICK_LANES
#include <emmintrin.h>

struct Lanes
{
    __m128d v;

    // Left unset, also in arrays initialised with {}: the lanes form of a
    // circuit is filled by packing before every run, and clearing the arrays
    // the per-sample steps never read would cost more than a short run.
    Lanes() {}
    Lanes(double x) : v(_mm_set1_pd(x)) {} // a constant in both lanes
    explicit Lanes(__m128d x) : v(x) {}

    static Lanes of(double first, double second) { return Lanes(_mm_set_pd(second, first)); }
    double first() const { return _mm_cvtsd_f64(v); }
    double second() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};

inline Lanes operator+(Lanes a, Lanes b)
{
    return Lanes(_mm_add_pd(a.v, b.v));
}
inline Lanes operator-(Lanes a, Lanes b)
{
    return Lanes(_mm_sub_pd(a.v, b.v));
}
inline Lanes operator*(Lanes a, Lanes b)
{
    return Lanes(_mm_mul_pd(a.v, b.v));
}
inline Lanes operator/(Lanes a, Lanes b)
{
    return Lanes(_mm_div_pd(a.v, b.v));
}
// Flips the sign bit, as scalar negation does (also of 0 and NaN).
inline Lanes operator-(Lanes a)
{
    return Lanes(_mm_xor_pd(a.v, _mm_set1_pd(-0.0)));
}
inline Lanes& operator+=(Lanes& a, Lanes b)
{
    return a = a + b;
}
inline Lanes& operator-=(Lanes& a, Lanes b)
{
    return a = a - b;
}

struct LaneMask
{
    __m128d m;

    LaneMask() = default;
    LaneMask(bool all) : m(_mm_castsi128_pd(_mm_set1_epi32(all ? -1 : 0))) {}
    explicit LaneMask(__m128d x) : m(x) {}

    // Bit 0 for the first lane, bit 1 for the second.
    int bits() const { return _mm_movemask_pd(m); }
    bool none() const { return bits() == 0; }
};

inline LaneMask operator&(LaneMask a, LaneMask b)
{
    return LaneMask(_mm_and_pd(a.m, b.m));
}
inline LaneMask operator|(LaneMask a, LaneMask b)
{
    return LaneMask(_mm_or_pd(a.m, b.m));
}
inline LaneMask& operator&=(LaneMask& a, LaneMask b)
{
    return a = a & b;
}
// a and not b.
inline LaneMask andNot(LaneMask a, LaneMask b)
{
    return LaneMask(_mm_andnot_pd(b.m, a.m));
}
// The mask of bits(): bit 0 for the first lane, bit 1 for the second.
inline LaneMask laneMaskOf(int bits)
{
    return LaneMask(_mm_castsi128_pd(_mm_set_epi64x(bits & 2 ? -1 : 0, bits & 1 ? -1 : 0)));
}

// Ordered compares: false in a lane where either side is NaN, as in scalar.
inline LaneMask operator<=(Lanes a, Lanes b)
{
    return LaneMask(_mm_cmple_pd(a.v, b.v));
}
inline LaneMask operator<(Lanes a, Lanes b)
{
    return LaneMask(_mm_cmplt_pd(a.v, b.v));
}
inline LaneMask operator>(Lanes a, Lanes b)
{
    return LaneMask(_mm_cmpgt_pd(a.v, b.v));
}

inline Lanes select(LaneMask m, Lanes updated, Lanes kept)
{
    return Lanes(_mm_or_pd(_mm_and_pd(m.m, updated.v), _mm_andnot_pd(m.m, kept.v)));
}

inline Lanes magnitude(Lanes x)
{
    return Lanes(_mm_andnot_pd(_mm_set1_pd(-0.0), x.v));
}

inline LaneMask isFiniteValue(Lanes x)
{
    return magnitude(x) <= Lanes(DBL_MAX);
}

inline double laneOf(Lanes x, int lane)
{
    return lane == 0 ? x.first() : x.second();
}

inline void setLane(Lanes& x, int lane, double value)
{
    x = lane == 0 ? Lanes::of(value, x.second()) : Lanes::of(x.first(), value);
}

// std::max(0.0, u) and std::min(u, top) lane by lane: max(u, 0) takes 0 for
// a NaN u, as the scalar form does.
inline Lanes atLeastZero(Lanes u)
{
    return Lanes(_mm_max_pd(u.v, _mm_setzero_pd()));
}
inline Lanes atMost(Lanes u, Lanes top)
{
    return Lanes(_mm_min_pd(u.v, top.v));
}

// A table segment index per lane, in the low two 32-bit elements.
struct LaneSegments
{
    __m128i s;

    LaneSegments() = default;
    LaneSegments(int both) : s(_mm_set1_epi32(both)) {}
    explicit LaneSegments(__m128i x) : s(x) {}

    static LaneSegments of(int first, int second) { return LaneSegments(_mm_set_epi32(0, 0, second, first)); }

    int first() const { return _mm_cvtsi128_si32(s); }
    int second() const { return _mm_cvtsi128_si32(_mm_shuffle_epi32(s, 1)); }
};

// The index of a non-negative value below 2^31, truncated as static_cast<int>.
inline LaneSegments truncatedSegments(Lanes clamped)
{
    return LaneSegments(_mm_cvttpd_epi32(clamped.v));
}

inline LaneMask operator==(LaneSegments a, LaneSegments b)
{
    // Each 32-bit compare widened to its lane's 64 bits.
    const __m128i equal = _mm_cmpeq_epi32(a.s, b.s);
    return LaneMask(_mm_castsi128_pd(_mm_shuffle_epi32(equal, _MM_SHUFFLE(1, 1, 0, 0))));
}

// The (intercept, slope) pairs at pairs + 2 * segment of each lane's segment:
// two loads, one per lane, then the intercepts and slopes side by side.
inline void loadLines(const double* pairs, LaneSegments segments, Lanes& intercept, Lanes& slope)
{
    const __m128d first = _mm_loadu_pd(pairs + 2 * segments.first());
    const __m128d second = _mm_loadu_pd(pairs + 2 * segments.second());
    intercept = Lanes(_mm_unpacklo_pd(first, second));
    slope = Lanes(_mm_unpackhi_pd(first, second));
}

// The same with each lane's own table.
inline void loadLines(const double* firstPairs, const double* secondPairs, LaneSegments segments,
                      Lanes& intercept, Lanes& slope)
{
    const __m128d first = _mm_loadu_pd(firstPairs + 2 * segments.first());
    const __m128d second = _mm_loadu_pd(secondPairs + 2 * segments.second());
    intercept = Lanes(_mm_unpacklo_pd(first, second));
    slope = Lanes(_mm_unpackhi_pd(first, second));
}

// n values of two scalar arrays into lanes, and back (two at a time).
inline void packLanes(Lanes* out, const double* first, const double* second, int n)
{
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const __m128d a = _mm_loadu_pd(first + i), b = _mm_loadu_pd(second + i);
        out[i] = Lanes(_mm_unpacklo_pd(a, b));
        out[i + 1] = Lanes(_mm_unpackhi_pd(a, b));
    }
    if (i < n)
        out[i] = Lanes::of(first[i], second[i]);
}

// Only the entries at the given indices (the ones a sparse product reads).
template <std::size_t K>
void packLanesAt(Lanes* out, const double* first, const double* second, const int (&at)[K])
{
    for (const int i : at)
        out[i] = Lanes::of(first[i], second[i]);
}

inline void unpackLanes(const Lanes* in, double* first, double* second, int n)
{
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        _mm_storeu_pd(first + i, _mm_unpacklo_pd(in[i].v, in[i + 1].v));
        _mm_storeu_pd(second + i, _mm_unpackhi_pd(in[i].v, in[i + 1].v));
    }
    if (i < n)
    {
        _mm_storel_pd(first + i, in[i].v);
        _mm_storeh_pd(second + i, in[i].v);
    }
}

#endif

// The type of a compare of two T: bool for double, LaneMask for Lanes.
template <typename T> using MaskOf = decltype(T() <= T());

// The table segment index of a T argument: int for double, LaneSegments for Lanes.
template <typename T> struct SegmentIndex
{
    using type = int;
};
#if TARNWICK_LANES
template <> struct SegmentIndex<Lanes>
{
    using type = LaneSegments;
};
#endif
template <typename T> using SegmentOf = typename SegmentIndex<T>::type;
