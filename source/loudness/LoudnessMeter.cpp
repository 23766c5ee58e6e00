/*
 * Feeds samples to a libebur128 meter and turns its answers into decibel figures, with minus
 * infinity standing for silence or a failed query. Each add call extends the one measurement begun
 * in the constructor, and both readings cover everything added so far.
 */
#include "LoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

struct LoudnessMeter::State
{
    ebur128_state* meter = nullptr;
    // The library's destroy reads the state it is given: a meter it refused
    // to create (null) is not destroyed.
    ~State()
    {
        if (meter != nullptr)
            ebur128_destroy(&meter);
    }
};

LoudnessMeter::LoudnessMeter(int channelCount, double sampleRate) : channels(channelCount)
{
    // The rate test is a negated comparison so that NaN is refused too.
    if (channels < 1 || channels > 2 || !(sampleRate >= 1.0))
        throw std::runtime_error("loudness: 1 or 2 channels at a positive rate");
    state = std::make_unique<State>();
    // Both modes are needed: integratedLufs relies on the first, truePeakDb on the second.
    state->meter =
        ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(std::lround(sampleRate)),
                     EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (state->meter == nullptr)
        throw std::runtime_error("loudness: the meter cannot start at this rate");
}

// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it.
LoudnessMeter::~LoudnessMeter() = default;
LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;
LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&&) noexcept = default;

void LoudnessMeter::add(const float* const* channelData, int count)
{
    if (count <= 0)
        return;
    if (channels == 1)
    {
        ebur128_add_frames_float(state->meter, channelData[0], static_cast<size_t>(count));
        return;
    }
    // The library takes interleaved frames, so stereo goes through a stack buffer in runs of up to
    // 1024: 2500 frames become 1024, 1024 and 452.
    std::array<float, 2 * 1024> interleaved;
    for (int done = 0; done < count;)
    {
        const int n = std::min(count - done, 1024);
        for (int i = 0; i < n; ++i)
        {
            interleaved[static_cast<size_t>(2 * i)] = channelData[0][done + i];
            interleaved[static_cast<size_t>(2 * i + 1)] = channelData[1][done + i];
        }
        ebur128_add_frames_float(state->meter, interleaved.data(), static_cast<size_t>(n));
        done += n;
    }
}

double LoudnessMeter::integratedLufs() const
{
    double lufs = 0.0;
    if (ebur128_loudness_global(state->meter, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs))
        return -std::numeric_limits<double>::infinity();
    return lufs;
}

double LoudnessMeter::truePeakDb() const
{
    double peak = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        double p = 0.0;
        if (ebur128_true_peak(state->meter, static_cast<unsigned>(c), &p) == EBUR128_SUCCESS)
            peak = std::max(peak, p);
    }
    // The library reports peaks as linear amplitude: 0.5 gives about -6.02 dB, and 0 is kept away
    // from log10.
    return peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}
