#pragma once

// The naive twin of the partitioned convolution and the streams it is tested
// with: direct convolution in double precision, seeded responses and inputs,
// and the ways a host may cut a stream into calls.

#include "cabinet/ConvolverFilter.h"
#include "cabinet/PartitionedConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace convolution_reference
{
// Exponentially decaying noise: -20 dB at the last tap, so that the late
// partitions carry as much weight as a rule as the early ones.
inline std::vector<float> decayingResponse(int taps, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> h(static_cast<std::size_t>(taps));
    const double rate = std::log(10.0) / std::max(taps, 1);
    for (int i = 0; i < taps; ++i)
        h[static_cast<std::size_t>(i)] = dist(rng) * static_cast<float>(std::exp(-rate * i));
    return h;
}

inline std::vector<float> noise(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(rng);
    return x;
}

// y[t] = sum_j h[j] x[t - j] in double, the stream silent before t = 0.
inline std::vector<double> directConvolution(const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y(x.size(), 0.0);
    std::vector<double> xd(x.begin(), x.end());
    for (std::size_t j = 0; j < h.size() && j < x.size(); ++j)
    {
        const double tap = h[j];
        const double* src = xd.data();
        double* dst = y.data() + j;
        const std::size_t n = x.size() - j;
        for (std::size_t t = 0; t < n; ++t)
            dst[t] += tap * src[t];
    }
    return y;
}

inline double peak(const std::vector<double>& y)
{
    double p = 0.0;
    for (double v : y)
        p = std::max(p, std::abs(v));
    return p;
}

// Relative tolerance of the float convolution against the double twin, as a
// fraction of the output's peak, for a response of `taps` taps. No output
// sample is one long running sum: the head sums at most 32 products, a
// level's transforms sum in log2(2P) radix stages, its spectra over at most a
// hundred partitions and the levels (about log8 of the taps) add up at the
// end, so the sums an output goes through are about log2(taps) deep, each
// rounding at most half an eps of a partial result that the output's peak
// bounds for noise input. 4 eps per level of depth leaves room for the
// largest of ~10^5 such errors (measured: 2-3 eps of the peak at every
// length).
inline double tolerance(int taps)
{
    return 4.0 * std::numeric_limits<float>::epsilon() * std::log2(static_cast<double>(taps) + 2.0);
}

// How a host cuts the stream: whole, fixed sizes, or seeded random sizes
// 0..512 including calls of no samples.
enum class Cut
{
    whole,
    ones,
    primes37,
    blocks512,
    random
};

inline const char* cutName(Cut c)
{
    switch (c)
    {
    case Cut::whole:
        return "Whole";
    case Cut::ones:
        return "Ones";
    case Cut::primes37:
        return "Blocks37";
    case Cut::blocks512:
        return "Blocks512";
    case Cut::random:
        return "Random";
    }
    return "";
}

// Call lengths that add up to n.
inline std::vector<int> callLengths(Cut cut, std::size_t n, unsigned seed = 7)
{
    std::vector<int> lengths;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(0, 512);
    std::size_t done = 0;
    while (done < n)
    {
        int m = 0;
        switch (cut)
        {
        case Cut::whole:
            m = static_cast<int>(n);
            break;
        case Cut::ones:
            m = 1;
            break;
        case Cut::primes37:
            m = 37;
            break;
        case Cut::blocks512:
            m = 512;
            break;
        case Cut::random:
            m = dist(rng);
            break;
        }
        m = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(m), n - done));
        lengths.push_back(m);
        done += static_cast<std::size_t>(m);
    }
    return lengths;
}

// Runs x[from, to) through the convolver in calls of the given cut, in place
// when inPlace is set.
inline void run(PartitionedConvolver& c, const std::vector<float>& x, std::vector<float>& y, std::size_t from,
                std::size_t to, Cut cut, bool inPlace = false)
{
    std::size_t i = from;
    for (int m : callLengths(cut, to - from, static_cast<unsigned>(from) + 7))
    {
        if (inPlace)
        {
            std::copy(x.begin() + static_cast<std::ptrdiff_t>(i),
                      x.begin() + static_cast<std::ptrdiff_t>(i) + m,
                      y.begin() + static_cast<std::ptrdiff_t>(i));
            c.process(y.data() + i, y.data() + i, m);
        }
        else
            c.process(x.data() + i, y.data() + i, m);
        i += static_cast<std::size_t>(m);
    }
}

inline double maxError(const std::vector<float>& y, const std::vector<double>& reference)
{
    double e = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i)
        e = std::max(e, std::abs(static_cast<double>(y[i]) - reference[i]));
    return e;
}
} // namespace convolution_reference
