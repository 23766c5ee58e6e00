/*
 * Computes a real transform of n samples through a complex one of half the length. Setup builds
 * the cosine, sine and swap tables; the forward path runs the complex transform and then separates
 * the even and odd sample spectra, while the inverse path merges them first and transforms
 * afterwards. Both work in place and only read the tables, so setSize must have run before either.
 */
#include "RadixTwoRealFft.h"

#include <cmath>

void RadixTwoRealFft::setSize(std::uint32_t newSize)
{
    // The bit reversal and the doubling stages below rely on m being a power of two.
    const std::uint32_t m = newSize / 2;
    const double pi = 3.14159265358979323846;

    // For n = 2, m / 2 is 0 and the loop writes nothing; the max still keeps room for one pair.
    AlignedBuffer<double> newTwiddles(2 * std::max<std::uint32_t>(m / 2, 1));
    for (std::uint32_t k = 0; k < m / 2; ++k)
    {
        newTwiddles[2 * k] = std::cos(2.0 * pi * k / m);
        newTwiddles[2 * k + 1] = std::sin(2.0 * pi * k / m);
    }

    // One pair more than m / 2, because the split loops run up to and including k = m / 2.
    AlignedBuffer<double> newSplit(2 * (m / 2 + 1));
    for (std::uint32_t k = 0; k <= m / 2; ++k)
    {
        newSplit[2 * k] = std::cos(2.0 * pi * k / newSize);
        newSplit[2 * k + 1] = std::sin(2.0 * pi * k / newSize);
    }

    // Ends as log2(m): 3 for m = 8.
    std::uint32_t bits = 0;
    while ((1u << bits) < m)
        ++bits;
    std::uint32_t swaps = 0;
    for (std::uint32_t i = 0; i < m; ++i)
    {
        std::uint32_t r = 0;
        for (std::uint32_t b = 0; b < bits; ++b)
            r |= ((i >> b) & 1u) << (bits - 1 - b);
        // Counts each exchange once and skips indices that are their own reversal. For m = 8 the
        // pairs are 1 with 4 and 3 with 6.
        if (i < r)
            ++swaps;
    }
    AlignedBuffer<std::uint32_t> newSwaps(2 * swaps);
    swaps = 0;
    for (std::uint32_t i = 0; i < m; ++i)
    {
        std::uint32_t r = 0;
        for (std::uint32_t b = 0; b < bits; ++b)
            r |= ((i >> b) & 1u) << (bits - 1 - b);
        if (i < r)
        {
            newSwaps[swaps++] = i;
            newSwaps[swaps++] = r;
        }
    }

    // Swapped in only after the last allocation, so a throw leaves the previous size and its
    // tables usable.
    twiddles.swap(newTwiddles);
    splitTwiddles.swap(newSplit);
    bitSwaps.swap(newSwaps);
    n = newSize;
}

void RadixTwoRealFft::complexTransform(double* z, int sign) const
{
    const std::uint32_t m = n / 2;
    for (std::size_t s = 0; s < bitSwaps.size(); s += 2)
    {
        // Table entries index complex points; doubling turns them into offsets of doubles.
        const std::uint32_t a = 2 * bitSwaps[s], b = 2 * bitSwaps[s + 1];
        std::swap(z[a], z[b]);
        std::swap(z[a + 1], z[b + 1]);
    }

    // The sign flips only the sine, so one table serves both directions.
    const double sg = static_cast<double>(sign);
    for (std::uint32_t half = 1; half < m; half *= 2)
    {
        // Each stage steps through the same table more finely: for m = 8 the strides are 4, 2 and
        // 1.
        const std::uint32_t stride = m / (2 * half);
        for (std::uint32_t k = 0; k < half; ++k)
        {
            const double wr = twiddles[2 * k * stride];
            const double wi = sg * twiddles[2 * k * stride + 1];
            for (std::uint32_t start = k; start < m; start += 2 * half)
            {
                double* a = z + 2 * start;
                double* b = z + 2 * (start + half);
                const double tr = wr * b[0] - wi * b[1];
                const double ti = wr * b[1] + wi * b[0];
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
        }
    }
}

// With z[j] = x[2j] + i x[2j+1] and Z its m-point transform, the even and odd
// sample spectra are E[k] = (Z[k] + conj Z[m-k]) / 2 and
// O[k] = (Z[k] - conj Z[m-k]) / 2i, and X[k] = E[k] + w^k O[k] with
// w = exp(2 pi i / n). Bins k and m-k are produced together.
void RadixTwoRealFft::forward(double* x) const
{
    const std::uint32_t m = n / 2;
    complexTransform(x, 1);

    // Z[0] holds the even sum in its real part and the odd sum in its imaginary part; their sum is
    // DC, their difference Nyquist.
    const double r0 = x[0], i0 = x[1];
    x[0] = r0 + i0;
    x[1] = r0 - i0;
    for (std::uint32_t k = 1; k <= m / 2; ++k)
    {
        // At k = m / 2, p and q are the same pair, so both are read in full before either is
        // written; the two results then agree up to rounding.
        double* p = x + 2 * k;
        double* q = x + 2 * (m - k);
        const double er = 0.5 * (p[0] + q[0]), ei = 0.5 * (p[1] - q[1]);
        const double or_ = 0.5 * (p[1] + q[1]), oi = -0.5 * (p[0] - q[0]);
        const double wr = splitTwiddles[2 * k], wi = splitTwiddles[2 * k + 1];
        const double tr = wr * or_ - wi * oi, ti = wr * oi + wi * or_;
        // X[m-k] = conj(E[k] - w^k O[k])
        q[0] = er - tr;
        q[1] = -(ei - ti);
        p[0] = er + tr;
        p[1] = ei + ti;
    }
}

void RadixTwoRealFft::inverse(double* x) const
{
    const std::uint32_t m = n / 2;
    const double dc = x[0], nyquist = x[1];
    x[0] = 0.5 * (dc + nyquist);
    x[1] = 0.5 * (dc - nyquist);
    for (std::uint32_t k = 1; k <= m / 2; ++k)
    {
        double* p = x + 2 * k;
        double* q = x + 2 * (m - k);
        // E = (X[k] + conj X[m-k]) / 2, w^k O = (X[k] - conj X[m-k]) / 2
        const double er = 0.5 * (p[0] + q[0]), ei = 0.5 * (p[1] - q[1]);
        const double dr = 0.5 * (p[0] - q[0]), di = 0.5 * (p[1] + q[1]);
        const double wr = splitTwiddles[2 * k], wi = splitTwiddles[2 * k + 1];
        // Multiplies by the conjugate of w^k to get O back from w^k O.
        const double or_ = wr * dr + wi * di, oi = wr * di - wi * dr;
        // Z[k] = E + i O, Z[m-k] = conj E + i conj O
        p[0] = er - oi;
        p[1] = ei + or_;
        q[0] = er + oi;
        q[1] = -ei + or_;
    }
    complexTransform(x, -1);
    // The two unscaled complex transforms together gain m, not n, as the halvings above already
    // undo the split.
    const double scale = 1.0 / m;
    for (std::uint32_t j = 0; j < n; ++j)
        x[j] *= scale;
}
