#pragma once

#include "AlignedBuffer.h"
#include "FilterDesignSettings.h"

#include <cstdint>
#include <vector>

// Decimation by a small integer D inside the oversampled chain (from r L to
// r L / D), so that a later stage can run at the lower rate. A direct-form
// minimum-phase FIR low-pass: it passes the host's band (up to the resamplers'
// passband edge at the host rate r) and stops from the lower rate's Nyquist frequency
// (r L / 2D), so that nothing above it folds back into what the later stage
// is given. The transition is wide (at 8x and 48 kHz by 2: 22 to 96 kHz), so
// the filter is short (tens of taps) and runs directly, each output one dot
// product over the input history. Output k is taken at the last input sample
// of its group of D: fed whole groups, the outputs do not depend on how the
// stream is cut into calls, bit for bit.
struct FirDecimatorDesign
{
    std::uint64_t down = 1;
    std::vector<double> reversedTaps; // h[N-1-i]
    // The filter's delay in input samples: the index of its largest tap plus
    // the fraction that puts the peak of a parabola through it and its
    // neighbours (a minimum-phase filter's main lobe).
    double delay = 0.0;
};

// Designs the decimator from inputRate (r L, Hz) by down, passing the band of
// hostRate as spec states it. Throws std::bad_alloc only.
FirDecimatorDesign designFirDecimator(std::uint64_t inputRate, std::uint64_t down, std::uint64_t hostRate,
                                      const FilterSpec& spec);

// The streams of up to `channels` signals through one design.
class FirDecimator
{
public:
    // Room for calls of up to maxInput input samples on each of channels
    // streams, every stream's history cleared (allocates).
    void prepare(const FirDecimatorDesign& design, int channels, int maxInput);

    // Advances the stream by count input samples (a multiple of D, at most
    // maxInput) and, when output is not null, writes its count / D outputs.
    // Without output only the history moves: the outputs a later call gives
    // are the same either way.
    void process(int channel, const double* input, int count, double* output);

    // Every stream's history, or one stream's, back to silence.
    void clear();
    void clear(int channel);

    std::uint64_t down() const { return factor; }
    int length() const { return static_cast<int>(taps.size()); } // padded to a multiple of 16
    // sum n h[n] / sum h[n]: the delay at low frequencies, in input samples.
    double centroid() const;

private:
    std::uint64_t factor = 1;
    AlignedBuffer<double> taps;
    // Per stream: the last length() - 1 inputs, then room for one call.
    std::vector<AlignedBuffer<double>> history;
};
