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
// filter's alone (design.latency output samples): every input sample's
// outputs are ready in the call that brings it, and the outputs of a stream
// do not depend on how it is cut into calls.
//
// The hop c (in host-rate samples: input for an interpolator, output for a
// decimator) is the block's own size, at least minimumHop and at most
// maximumHop; FFT n = 2 * nextPowerOfTwo(c).
// Interpolator: c = clamp(g, minimumHop, maximumHop), output g * L per full call.
// Decimator: c = clamp(outLen, minimumHop, maximumHop), outLen = ceil(g / M).
// Per hop: an interpolator does one forward FFT of n points, L * P spectral
// products and L inverse FFTs; a decimator M forward, M inverse and M * P
// products (P partitions of length c per branch). A call that fills a hop at
// once does exactly that. Shorter calls add, per branch, the first partition
// (c taps) for their own samples: directly when they are short (c
// multiply-adds per sample), otherwise through one more transform pair (see
// BranchConvolver). A direct head takes every interpolator branch in one pass
// over the input, and a decimator's late branches as one dot product over
// its input stream (ResamplerDesign::head). The hop, and so the minimum hop,
// never changes the delay.
//
// prepare allocates everything; process allocates nothing. Channels share the
// fft and the partition spectra, so they run one after another.
class PolyphaseResampler : public ResamplingBaseClass, public StreamProcessorClass
{
public:
    PolyphaseResampler() = default;
    PolyphaseResampler(PolyphaseResampler&&) noexcept = default;
    PolyphaseResampler& operator=(PolyphaseResampler&&) noexcept = default;

    // Longest hop in host-rate samples. A call costs one hop's transforms per
    // hop it touches, so a host that announces a large maximum and sends short
    // blocks pays for hops of this size, not for its maximum. Blocks of 2048
    // cost no more per sample in 512-sample hops than in one 2048-sample hop,
    // while blocks of random size up to 511 cost 1.5 to 2 times more with
    // 1024-sample hops. Sizes up to 512 keep a hop of their own.
    static constexpr std::uint64_t maximumHop = 512;

    // Shortest hop in host-rate samples, whatever the prepared block size. A
    // host that prepares for one sample sends one-sample calls; with hops of
    // one sample every call would take all T / L partitions of every branch
    // through two-point transforms. With c = minimumHop a call of one sample
    // costs c multiply-adds per branch plus 1/c of the hop's transforms and
    // T / (L c) spectral products. At 16x and 48 kHz, 64 measured a little
    // faster than 32 and 16 for one-sample calls; the hop does not change the
    // delay.
    static constexpr std::uint64_t minimumHop = 64;

    // Sets every channel up for input blocks of up to blockSize samples (the
    // third argument is ignored; outputBlockSize, the largest output of one
    // call, follows from the design) and transforms the partitions of the
    // design's branches. A channel whose hop and transform stay the same
    // continues its stream exactly; otherwise it keeps its latest samples and
    // its earlier partitions restart from silence. Strong guarantee: if an
    // allocation throws, the resampler is unchanged.
    void prepare(std::uint64_t numChannels, std::uint64_t blockSize,
                 std::uint64_t outputBlockSize = 0) override;

    // Advances the channel's stream by count <= blockSize input samples (a
    // longer block is cut; 0 changes nothing) and returns its outputs:
    // count * L for an interpolator; count / M for a decimator given whole
    // groups of M, which the oversampler always passes (samples short of a
    // group wait for the next call, so any cut of the stream gives the same
    // outputs). producedCount tells how many.
    double* process(std::uint64_t channel, const double* input, std::uint64_t count) override;

    // Output samples of the channel's last process.
    std::uint64_t producedCount(std::uint64_t channel) const { return channels[channel].produced; }

    TRDFT fft;
    ResamplerDesign design;
    std::vector<ChannelResampler> channels;
};
