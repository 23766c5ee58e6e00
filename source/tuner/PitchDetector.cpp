#include "PitchDetector.h"

#include "oversampling/KaiserWindow.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double floorLevel = 3.1622776601683795e-5; // -90 dBFS rms
constexpr double attackRise = 4.0; // 6 dB of energy over the loudest block of the 50 ms before
constexpr double attackRefractorySeconds = 0.050;
constexpr double startClarity = 0.9;
constexpr double holdClarity = 0.8;
constexpr double keyMaximumShare = 0.9;
constexpr double minimumPeriods = 4.0;
constexpr double mainLobeShare = 0.85;   // of the partial spacing, for the refining window
constexpr double maximumHalfWidth = 4.5; // bins: beta 13.8, sidelobes near -100 dB
constexpr double maximumCorrectionCents = 40.0;

int powerOfTwoAtLeast(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// FFTW's planner is not re-entrant and other modules of the process plan on
// their own threads: its thread-safe switch serialises every plan behind
// FFTW's lock.
void makePlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}
} // namespace

// A real transform of one size on its own arrays, planned once.
struct PitchDetector::Fft
{
    explicit Fft(int n) : size(n)
    {
        real = fftwf_alloc_real(static_cast<std::size_t>(n));
        bins = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
        if (real == nullptr || bins == nullptr)
        {
            release();
            throw std::bad_alloc();
        }
        makePlannerThreadSafe();
        forward = fftwf_plan_dft_r2c_1d(n, real, bins, FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d(n, bins, real, FFTW_ESTIMATE);
        if (forward == nullptr || inverse == nullptr)
        {
            release();
            throw std::bad_alloc();
        }
    }
    ~Fft() { release(); }
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    void release()
    {
        if (forward != nullptr)
            fftwf_destroy_plan(forward);
        if (inverse != nullptr)
            fftwf_destroy_plan(inverse);
        fftwf_free(real);
        fftwf_free(bins);
        forward = inverse = nullptr;
        real = nullptr;
        bins = nullptr;
    }

    int size;
    float* real = nullptr;
    fftwf_complex* bins = nullptr;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

PitchDetector::PitchDetector(double sampleRate) : decimator(sampleRate), rate(decimator.outputRate())
{
    subBlock = std::max(1, static_cast<int>(std::lround(hopSeconds / 4.0 * rate)));
    hop = 4 * subBlock;
    maxLag = static_cast<int>(std::ceil(rate / lowestFrequency));
    minLag = std::max(2, static_cast<int>(std::floor(rate / highestFrequency)));
    coarseLength = 2 * maxLag;
    maxRefineLength =
        static_cast<int>(std::ceil(std::max(refineSeconds, refinePeriods / lowestFrequency) * rate));

    const int longest = std::max(coarseLength, maxRefineLength);
    history.assign(static_cast<std::size_t>(powerOfTwoAtLeast(longest + hop)), 0.0f);
    decimated.assign(static_cast<std::size_t>(1024 / decimator.factor() + 1), 0.0f);
    frame.assign(static_cast<std::size_t>(longest), 0.0f);
    lagOversampling = 1;
    while (rate * lagOversampling < 40000.0)
        lagOversampling *= 2;
    overlapEnergy.assign(static_cast<std::size_t>(maxLag + 3), 0.0);
    nsdf.assign(static_cast<std::size_t>((maxLag + 2) * lagOversampling), 0.0f);
    window.assign(static_cast<std::size_t>(maxRefineLength), 0.0);
    windowed.assign(static_cast<std::size_t>(maxRefineLength), 0.0);
    forwardFft = std::make_unique<Fft>(powerOfTwoAtLeast(2 * coarseLength));
    inverseFft = std::make_unique<Fft>(forwardFft->size * lagOversampling);
}

PitchDetector::~PitchDetector() = default;

void PitchDetector::reset()
{
    decimator.reset();
    std::fill(history.begin(), history.end(), 0.0f);
    written = 0;
    sinceHop = 0;
    std::fill(std::begin(energies), std::end(energies), 0.0);
    energyPos = 0;
    attackAt = 0;
    lastAttackDetected = -1000000000;
    current.reset();
}

void PitchDetector::push(const float* x, int n)
{
    const int chunk = 1024;
    const std::size_t mask = history.size() - 1;
    for (int start = 0; start < n; start += chunk)
    {
        const int count = decimator.process(x + start, std::min(chunk, n - start), decimated.data());
        for (int i = 0; i < count; ++i)
        {
            history[static_cast<std::size_t>(written) & mask] = decimated[static_cast<std::size_t>(i)];
            ++written;
            if (++sinceHop == hop)
            {
                sinceHop = 0;
                analyse();
            }
        }
    }
}

void PitchDetector::copyRecent(int length, float* dest) const
{
    const std::size_t mask = history.size() - 1;
    const std::int64_t first = written - length;
    for (int i = 0; i < length; ++i)
        dest[i] = history[static_cast<std::size_t>(first + i) & mask];
}

void PitchDetector::trackAttacks(const float* x, std::int64_t hopStart)
{
    for (int b = 0; b < 4; ++b)
    {
        const float* block = x + b * subBlock;
        double energy = 0.0;
        for (int i = 0; i < subBlock; ++i)
            energy += static_cast<double>(block[i]) * block[i];
        energy /= subBlock;

        double before = 0.0;
        for (double e : energies)
            before = std::max(before, e);

        const std::int64_t blockStart = hopStart + b * subBlock;
        const bool rise = energy > attackRise * std::max(before, floorLevel * floorLevel);
        if (rise &&
            blockStart - lastAttackDetected >= static_cast<std::int64_t>(attackRefractorySeconds * rate))
        {
            // The attack starts at the first sample, in this block or the one
            // before (x holds one block before the hop), that reaches a
            // fifth of this block's rms.
            const double threshold = 0.2 * std::sqrt(energy);
            int first = b * subBlock;
            for (int i = (b - 1) * subBlock; i < (b + 1) * subBlock; ++i)
                if (std::abs(x[i]) > threshold)
                {
                    first = i;
                    break;
                }
            attackAt = hopStart + first;
            lastAttackDetected = blockStart;
            ++attacks;
            current.reset();
        }
        energies[energyPos] = energy;
        energyPos = (energyPos + 1) % energyBlocks;
    }
}

void PitchDetector::analyse()
{
    // The hop just completed, with the block before it for the attack search.
    // The first sub-block's predecessor lies in the previous hop: search from
    // one sub-block before, through frame[subBlock..].
    copyRecent(hop + subBlock, frame.data());
    trackAttacks(frame.data() + subBlock, written - hop);

    const std::int64_t since = written - attackAt;
    latest = 0.0;
    if (since < coarseLength)
    {
        current.reset();
        return;
    }

    copyRecent(coarseLength, frame.data());
    double energy = 0.0;
    for (int i = 0; i < coarseLength; ++i)
        energy +=
            static_cast<double>(frame[static_cast<std::size_t>(i)]) * frame[static_cast<std::size_t>(i)];
    if (!(energy / coarseLength > floorLevel * floorLevel))
    {
        current.reset();
        return;
    }

    double period = 0.0, clarity = 0.0;
    const bool sameNote = current.has_value() && current->attack == attacks;
    const bool found = findPeriod(frame.data(), coarseLength, period, clarity);
    latest = found ? clarity : 0.0;
    if (!found || clarity < (sameNote ? holdClarity : startClarity))
    {
        current.reset();
        return;
    }

    const double guess = rate / period;
    const int cap =
        std::min(maxRefineLength, static_cast<int>(std::max(refineSeconds, refinePeriods / guess) * rate));
    const int length = static_cast<int>(std::min<std::int64_t>(since, cap));
    if (length * guess / rate < minimumPeriods)
    {
        current.reset();
        return;
    }
    copyRecent(length, frame.data());
    double frequency = 0.0;
    if (!refineFundamental(frame.data(), length, guess, frequency) ||
        std::abs(1200.0 * std::log2(frequency / guess)) > maximumCorrectionCents)
    {
        current.reset();
        return;
    }

    PitchReading r;
    r.frequency = frequency;
    r.clarity = clarity;
    r.secondsSinceAttack = static_cast<double>(since) / rate;
    r.attack = attacks;
    current = r;
}

bool PitchDetector::findPeriod(const float* x, int length, double& period, double& clarity)
{
    const int n = forwardFft->size;
    double mean = 0.0;
    for (int i = 0; i < length; ++i)
        mean += x[i];
    mean /= length;
    float* real = forwardFft->real;
    for (int i = 0; i < length; ++i)
        real[i] = static_cast<float>(x[i] - mean);
    std::fill(real + length, real + n, 0.0f);

    // m(t) = sum over the overlap of x_j^2 + x_{j+t}^2 at whole lags, from
    // m(0) = 2 sum x^2 by taking off one square at each end per lag.
    const int last = std::min(maxLag + 1, length - 1);
    double m = 0.0;
    for (int i = 0; i < length; ++i)
        m += 2.0 * static_cast<double>(real[i]) * real[i];
    for (int t = 0; t <= last + 1; ++t)
    {
        if (t > 0)
        {
            const double a = x[t - 1] - mean, b = x[length - t] - mean;
            m -= a * a + b * b;
        }
        overlapEnergy[static_cast<std::size_t>(t)] = m;
    }

    // r(t) as the inverse transform of |X|^2; the spectrum zero-padded U times
    // gives r band-limited-interpolated at 1/U sample lags, so that a period of
    // a few samples (1.4 kHz at 8 kHz is 5.7) still has a well-sampled peak.
    fftwf_execute(forwardFft->forward);
    fftwf_complex* bins = inverseFft->bins;
    for (int k = 0; k <= n / 2; ++k)
    {
        const float re = forwardFft->bins[k][0], im = forwardFft->bins[k][1];
        bins[k][0] = re * re + im * im;
        bins[k][1] = 0.0f;
    }
    bins[n / 2][0] *= 0.5f; // the Nyquist bin is shared by +-n/2
    for (int k = n / 2 + 1; k <= inverseFft->size / 2; ++k)
        bins[k][0] = bins[k][1] = 0.0f;
    fftwf_execute(inverseFft->inverse);
    const float* r = inverseFft->real; // r(j / U) n

    const int fineLast = last * lagOversampling;
    for (int j = 0; j <= fineLast; ++j)
    {
        const int t = j / lagOversampling;
        const double frac = static_cast<double>(j - t * lagOversampling) / lagOversampling;
        const double mj = overlapEnergy[static_cast<std::size_t>(t)] +
                          frac * (overlapEnergy[static_cast<std::size_t>(t + 1)] -
                                  overlapEnergy[static_cast<std::size_t>(t)]);
        nsdf[static_cast<std::size_t>(j)] = mj > 0.0 ? static_cast<float>(2.0 * r[j] / (n * mj)) : 0.0f;
    }

    // Key maxima: the highest point of each positive lobe after the lobe at
    // lag 0, between the shortest and longest periods searched, refined by a
    // parabola through it and its neighbours.
    struct Key
    {
        double lag;
        double value;
    };
    Key keys[64];
    int keyCount = 0;
    const int fineMin = minLag * lagOversampling;
    int j = 1;
    while (j <= fineLast && nsdf[static_cast<std::size_t>(j)] > 0.0f)
        ++j;
    double highest = 0.0;
    while (j <= fineLast && keyCount < 64)
    {
        while (j <= fineLast && nsdf[static_cast<std::size_t>(j)] <= 0.0f)
            ++j;
        int best = -1;
        while (j <= fineLast && nsdf[static_cast<std::size_t>(j)] > 0.0f)
        {
            if (best < 0 || nsdf[static_cast<std::size_t>(j)] > nsdf[static_cast<std::size_t>(best)])
                best = j;
            ++j;
        }
        if (best >= fineMin && best < fineLast)
        {
            const double a = nsdf[static_cast<std::size_t>(best - 1)];
            const double b = nsdf[static_cast<std::size_t>(best)];
            const double c = nsdf[static_cast<std::size_t>(best + 1)];
            const double curvature = a - 2.0 * b + c;
            const double shift = curvature < 0.0 ? 0.5 * (a - c) / curvature : 0.0;
            keys[keyCount++] = {best + shift, b - 0.25 * (a - c) * shift};
            highest = std::max(highest, keys[keyCount - 1].value);
        }
    }
    for (int k = 0; k < keyCount; ++k)
    {
        if (keys[k].value < keyMaximumShare * highest)
            continue;
        period = keys[k].lag / lagOversampling;
        clarity = keys[k].value;
        return period >= rate / highestFrequency && period <= rate / lowestFrequency;
    }
    return false;
}

bool PitchDetector::refineFundamental(const float* x, int length, double guess, double& frequency)
{
    // Kaiser window with its main lobe half-width (in bins of this frame, one
    // bin 1 / length) at 0.85 of the partial spacing of M = length f / rate
    // bins: sqrt(1 + (beta / pi)^2) = 0.85 M. Wider, and the second partial
    // enters the lobe; narrower, and the sidelobes it sits on are higher. The
    // half-width is taken in steps of 1/32 bin so that a steady note reuses
    // the window.
    const double periods = length * guess / rate;
    const double halfWidth = std::floor(32.0 * std::min(mainLobeShare * periods, maximumHalfWidth)) / 32.0;
    const double beta = pi * std::sqrt(std::max(halfWidth * halfWidth - 1.0, 0.0));
    const double centre = 0.5 * (length - 1);
    if (length != windowLength || beta != windowBeta)
    {
        const double norm = 1.0 / besselI0(beta);
        for (int i = 0; i < length; ++i)
        {
            const double r = (i - centre) / centre;
            window[static_cast<std::size_t>(i)] =
                besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) * norm;
        }
        windowLength = length;
        windowBeta = beta;
    }
    double weight = 0.0, weighted = 0.0;
    for (int i = 0; i < length; ++i)
    {
        weight += window[static_cast<std::size_t>(i)];
        weighted += window[static_cast<std::size_t>(i)] * x[i];
    }
    const double mean = weighted / weight;
    for (int i = 0; i < length; ++i)
        windowed[static_cast<std::size_t>(i)] = window[static_cast<std::size_t>(i)] * (x[i] - mean);

    const double bin = 2.0 * pi / length;
    const double start = 2.0 * pi * guess / rate;
    double omega = start;
    for (int iteration = 0; iteration < 8; ++iteration)
    {
        // A = sum v e^{-i w t}, B = sum t v e^{-i w t}, C = sum t^2 v e^{-i w t}
        // with t centred on the frame; dX/dw = -i B, d2X/dw2 = -C. Written in
        // real arithmetic (the rotation e^{-i w} applied per sample).
        double aRe = 0.0, aIm = 0.0, bRe = 0.0, bIm = 0.0, cRe = 0.0, cIm = 0.0;
        const double stepRe = std::cos(omega), stepIm = -std::sin(omega);
        double pRe = std::cos(omega * centre), pIm = std::sin(omega * centre);
        for (int i = 0; i < length; ++i)
        {
            const double t = i - centre;
            const double v = windowed[static_cast<std::size_t>(i)];
            const double re = v * pRe, im = v * pIm;
            aRe += re;
            aIm += im;
            bRe += t * re;
            bIm += t * im;
            cRe += t * t * re;
            cIm += t * t * im;
            const double nextRe = pRe * stepRe - pIm * stepIm;
            pIm = pRe * stepIm + pIm * stepRe;
            pRe = nextRe;
        }
        // |X|^2 and its derivatives: g' = 2 Re(conj(A) dX), g'' = 2 Re(conj(A) d2X) + 2 |dX|^2.
        const double d1Re = bIm, d1Im = -bRe;
        const double g1 = 2.0 * (aRe * d1Re + aIm * d1Im);
        const double g2 = -2.0 * (aRe * cRe + aIm * cIm) + 2.0 * (d1Re * d1Re + d1Im * d1Im);
        double delta = g2 < 0.0 ? -g1 / g2 : (g1 > 0.0 ? 0.25 * bin : -0.25 * bin);
        delta = std::clamp(delta, -0.25 * bin, 0.25 * bin);
        omega += delta;
        if (std::abs(delta) < 1.0e-7 * omega) // 0.0002 cent; Newton converges quadratically
            break;
    }
    if (!(std::abs(omega - start) < bin) || !(omega > 0.0))
        return false;
    frequency = omega * rate / (2.0 * pi);
    return true;
}
