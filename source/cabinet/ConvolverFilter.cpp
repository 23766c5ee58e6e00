/*
 * Turns a response into the data a convolver reads: the kept taps are checked, the head is copied
 * unscaled, and each level's share is cut into partitions, scaled and transformed. The last
 * non-zero tap is found first, because it decides how many partitions each level stores.
 * Everything happens in the constructor, so a rejected response leaves no half-built filter.
 */
#include "ConvolverFilter.h"

#include "FftwFloatPlan.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

ConvolverFilter::ConvolverFilter(const ConvolverLayout& layout, const float* taps, int length) : shape(layout)
{
    if (length < 0)
        throw std::invalid_argument("ConvolverFilter: negative length");
    tapCount = std::min(length, layout.maxTaps());
    for (int i = 0; i < tapCount; ++i)
        if (!std::isfinite(taps[i]))
            throw std::invalid_argument("ConvolverFilter: non-finite tap");

    int lastNonZero = -1;
    for (int i = tapCount - 1; i >= 0; --i)
        if (taps[i] != 0.0f)
        {
            lastNonZero = i;
            break;
        }

    head.assignZero(static_cast<std::size_t>(layout.headLength()));
    std::copy(taps, taps + std::min(tapCount, layout.headLength()), head.data());

    const auto& levels = layout.levels();
    counts.assign(levels.size(), 0);
    spectra.resize(levels.size());
    for (std::size_t l = 0; l < levels.size(); ++l)
    {
        const ConvolverLevel& level = levels[l];
        const int p = level.partition;
        // Partitions up to the one holding the last non-zero tap.
        const int used = lastNonZero < level.offset ? 0 : (lastNonZero - level.offset) / p + 1;
        // With offset and partition 128 and the last non-zero tap at 300, (300 - 128) / 128 + 1
        // gives 2. A silent response has lastNonZero -1 and stores none.
        counts[l] = std::min(used, level.count);
        if (counts[l] == 0)
            continue;

        const FftwFloatPlan fft(2 * p, FftwFloatPlan::Effort::estimate);
        AlignedBuffer<float> block(static_cast<std::size_t>(2 * p));
        AlignedBuffer<float>& out = spectra[l];
        out.assignZero(static_cast<std::size_t>(counts[l]) * static_cast<std::size_t>(level.stride()));
        const float scale = 1.0f / static_cast<float>(2 * p); // a power of two: exact
        for (int k = 0; k < counts[l]; ++k)
        {
            // Cleared each time because forward may overwrite its input and the final partition
            // may be short. The upper p samples stay zero as padding.
            block.clear();
            const int first = level.offset + k * p;
            const int last = std::min(first + p, tapCount);
            for (int i = first; i < last; ++i)
                block[static_cast<std::size_t>(i - first)] = taps[i] * scale;
            fft.forward(block.data(), out.data() + static_cast<std::size_t>(k) * level.stride());
        }
    }
}
