#pragma once

#include "ChannelResampler.h"
#include "ResamplerDesign.h"
#include "ResamplingBaseClass.h"
#include "StreamProcessorClass.h"
#include "TRDFT.h"

#include <cstdint>
#include <vector>

// Integer-factor resampler: applies the polyphase filter of its design by
// uniformly partitioned overlap-save, one channel at a time. The delay is the
// filter's alone (design.latency output samples); a block's output is ready
// as soon as it is pushed.
//
// Interpolator: hop = blockSize g, FFT n = 2 * nextPowerOfTwo(g), output g * L.
// Decimator: hop = outLen = ceil(g / M), n = 2 * nextPowerOfTwo(outLen).
// Per block: an interpolator does one forward FFT of n points, L * P spectral
// products and L inverse FFTs; a decimator M forward, M inverse and M * P
// products (P partitions of length hop per branch).
//
// prepare allocates everything; process allocates nothing. Channels share the
// fft and the partition spectra, so they run one after another.
class PolyphaseResampler : public ResamplingBaseClass, public StreamProcessorClass
{
public:
    PolyphaseResampler() = default;
    PolyphaseResampler(PolyphaseResampler&&) noexcept = default;
    PolyphaseResampler& operator=(PolyphaseResampler&&) noexcept = default;

    // Sets every channel up for input blocks of up to blockSize samples (the
    // third argument is ignored; outputBlockSize follows from the design),
    // transforms the partitions of the design's branches, zeroes the spectra
    // rings, outputs and carries, and keeps the history samples. Strong
    // guarantee: if an allocation throws, the resampler is unchanged.
    void prepare(std::uint64_t numChannels, std::uint64_t blockSize,
                 std::uint64_t outputBlockSize = 0) override;

    // count <= blockSize (a longer block is cut); returns outputBlockSize samples.
    double* process(std::uint64_t channel, const double* input, std::uint64_t count) override;

    TRDFT fft;
    ResamplerDesign design;
    std::vector<ChannelResampler> channels;
};
