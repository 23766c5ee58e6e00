/*
 * Resamples an impulse response by evaluating, for each output sample, a windowed-sinc sum over
 * the source samples within kernel reach. The kernel is tabulated once for one side only, since
 * the sum looks it up by absolute distance, and is then shared by later calls. The lead computed
 * for a pair of rates fixes both where source time zero lands in the output and how long the
 * output is.
 */
#include "ResponseResampler.h"

#include "oversampling/KaiserWindow.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace
{
const double pi = 3.14159265358979323846;

// Centre of the transition band (fraction of the lower rate) and Kaiser shape
// for a 110 dB stopband.
constexpr double cutoff = 0.5 * (resamplingPassbandEdge + resamplingStopbandEdge);
constexpr double kaiserBeta = 0.1102 * (110.0 - 8.7);
constexpr int tablePointsPerUnit = 1024;

// g(u) = 2c sinc(2c u) w(u / K) at u = i / tablePointsPerUnit, i = 0..K * points,
// with one trailing zero so that interpolation at u = K reads inside.
std::vector<double> makeKernelTable()
{
    const int last = resamplingHalfWidth * tablePointsPerUnit;
    std::vector<double> table(static_cast<std::size_t>(last) + 2, 0.0);
    const double windowScale = 1.0 / besselI0(kaiserBeta);
    // Stopping before `last` leaves the final two entries at zero and keeps r below 1, so the
    // square root never sees a negative argument.
    for (int i = 0; i < last; ++i)
    {
        const double u = static_cast<double>(i) / tablePointsPerUnit;
        const double x = 2.0 * cutoff * u;
        const double sinc = i == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
        const double r = u / resamplingHalfWidth;
        const double window = besselI0(kaiserBeta * std::sqrt(1.0 - r * r)) * windowScale;
        table[static_cast<std::size_t>(i)] = 2.0 * cutoff * sinc * window;
    }
    return table; // the window's end value 1 / I0(beta) ~ 4e-5 is cut to 0 at u = K
}

// The table is built on the first call; C++ makes initialisation of a local static thread-safe, so
// concurrent first callers wait for one build.
const std::vector<double>& kernelTable()
{
    static const std::vector<double> table = makeKernelTable();
    return table;
}

// A NaN rate fails both comparisons and is therefore rejected.
bool rateInRange(double rate)
{
    return rate >= minimumResponseRate && rate <= maximumResponseRate;
}
} // namespace

int resamplingLead(double sourceRate, double targetRate)
{
    if (sourceRate == targetRate)
        return 0;
    const double lowerRate = std::min(sourceRate, targetRate);
    // From 44100 to 48000 Hz this is ceil(72 * 48000 / 44100) = ceil(78.37) = 79.
    return static_cast<int>(std::ceil(resamplingHalfWidth * targetRate / lowerRate));
}

ImpulseResponse resampleResponse(const ImpulseResponse& source, double targetRate, const DesignCancel& cancel)
{
    const double fi = source.sampleRate;
    const double fo = targetRate;
    const int count = source.length();
    if (!rateInRange(fi) || !rateInRange(fo))
        throw std::invalid_argument("resampleResponse: rate outside 8 kHz..768 kHz");
    if (source.channelCount() < 1 || source.channelCount() > 2 || count == 0)
        throw std::invalid_argument("resampleResponse: a response has one or two channels of samples");
    for (const auto& c : source.channels)
        if (static_cast<int>(c.size()) != count)
            throw std::invalid_argument("resampleResponse: channels differ in length");

    if (fi == fo)
        return source;

    const double fl = std::min(fi, fo);
    const double halfSpan = resamplingHalfWidth * fi / fl; // kernel half-width in source samples
    const double unitsPerSource = fl / fi;                 // step of u per source sample
    const double sourcePerOutput = fi / fo;
    const double gain = fl / fo;
    const int lead = resamplingLead(fi, fo);
    const double lastTime = (count - 1) / fi + resamplingHalfWidth / fl; // s
    // For 100 samples from 44100 to 48000 Hz: 79 + floor(171 / 44100 * 48000) + 1 = 79 + 186 + 1 =
    // 266.
    const int outputCount = lead + static_cast<int>(std::floor(lastTime * fo)) + 1;

    const std::vector<double>& table = kernelTable();
    const int channelCount = source.channelCount();

    ImpulseResponse out;
    out.sampleRate = fo;
    out.channels.assign(static_cast<std::size_t>(channelCount),
                        std::vector<float>(static_cast<std::size_t>(outputCount)));

    for (int j = 0; j < outputCount; ++j)
    {
        if (j % 256 == 0) // 0.1 to 0.5 ms of sums
            cancel.check();
        const double s = (j - lead) * sourcePerOutput; // output instant in source samples
        // Clamping to the source treats everything outside it as zero. The range can be empty:
        // from 44100 to 48000 Hz, j = 0 gives s = -72.58, so last is -1 and the output sample is
        // 0.
        const int first = std::max(0, static_cast<int>(std::ceil(s - halfSpan)));
        const int last = std::min(count - 1, static_cast<int>(std::floor(s + halfSpan)));
        // Two accumulators suffice because more than two channels were rejected above.
        double sums[2] = {0.0, 0.0};
        for (int n = first; n <= last; ++n)
        {
            // Distance in table steps: from 96000 to 48000 Hz, 3 source samples are 1.5 units, or
            // position 1536. The range limits hold it to about 72 * 1024, so index + 1 stays
            // inside the table.
            const double position = std::fabs(s - n) * unitsPerSource * tablePointsPerUnit;
            const auto index = static_cast<std::size_t>(position);
            const double fraction = position - static_cast<double>(index);
            const double g = table[index] + fraction * (table[index + 1] - table[index]);
            for (int c = 0; c < channelCount; ++c)
                sums[c] += g * source.channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)];
        }
        for (int c = 0; c < channelCount; ++c)
            out.channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(j)] =
                static_cast<float>(gain * sums[c]);
    }
    return out;
}
