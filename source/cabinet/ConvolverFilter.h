#pragma once

#include "ConvolverLayout.h"
#include "oversampling/AlignedBuffer.h"

#include <vector>

// A response prepared for one ConvolverLayout: the head taps for the direct
// FIR and, for every level, the spectra of its partitions. Built off the
// audio thread (allocates and plans); immutable afterwards, so one filter may
// be read by several convolvers at once.
//
// Partition k of a level holds taps [offset + k P, offset + (k + 1) P),
// zero-padded to 2P and transformed, scaled by 1 / (2P) so that the
// convolver's unnormalised inverse transform needs no scaling. Partitions
// after the response's last non-zero tap are not stored: a short response in
// a long layout costs only what it uses.
class ConvolverFilter
{
public:
    // taps: `length` samples of the response at unit scale. A response longer
    // than the layout's maxTaps is cut to it. Throws std::invalid_argument for
    // a negative length or a non-finite tap.
    ConvolverFilter(const ConvolverLayout& layout, const float* taps, int length);

    const ConvolverLayout& layout() const { return shape; }
    // Taps kept (at most layout().maxTaps()).
    int length() const { return tapCount; }

    // layout().headLength() taps, zero-padded past length().
    const float* headTaps() const { return head.data(); }

    // Stored partitions of level `level` (0 .. the level's count).
    int partitionCount(int level) const { return counts[static_cast<std::size_t>(level)]; }
    // Spectrum of partition k: the level's bins() complex values, interleaved.
    const float* partitionSpectrum(int level, int k) const
    {
        const std::size_t i = static_cast<std::size_t>(level);
        return spectra[i].data() + static_cast<std::size_t>(k) * shape.levels()[i].stride();
    }

private:
    ConvolverLayout shape;
    int tapCount = 0;
    AlignedBuffer<float> head;
    std::vector<int> counts;
    std::vector<AlignedBuffer<float>> spectra;
};
