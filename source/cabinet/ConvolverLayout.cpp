#include "ConvolverLayout.h"

#include <algorithm>
#include <stdexcept>

namespace
{
bool isPowerOfTwo(long long v)
{
    return v > 0 && (v & (v - 1)) == 0;
}
} // namespace

ConvolverLayout::ConvolverLayout(int maxTaps, int headLength, const std::vector<Stage>& stages)
{
    if (maxTaps < 1)
        throw std::invalid_argument("ConvolverLayout: maxTaps must be at least 1");
    if (!isPowerOfTwo(headLength))
        throw std::invalid_argument("ConvolverLayout: the head length must be a power of two");
    if (stages.empty() && maxTaps > headLength)
        throw std::invalid_argument("ConvolverLayout: no level covers the taps after the head");

    // The whole shape is checked with its nominal counts, so that a shape is
    // valid or not whatever maxTaps is.
    long long offset = headLength;
    long long previous = 0;
    for (std::size_t i = 0; i < stages.size(); ++i)
    {
        const long long p = stages[i].partition;
        if (p < 4 || !isPowerOfTwo(p) || p <= previous)
            throw std::invalid_argument("ConvolverLayout: partitions must be increasing powers of two >= 4");
        if (offset % p != 0 || offset < p)
            throw std::invalid_argument("ConvolverLayout: a level must start at a multiple of its partition");
        const bool last = i + 1 == stages.size();
        if (!last && stages[i].count < 1)
            throw std::invalid_argument("ConvolverLayout: a level needs at least one partition");
        if (!last)
            offset += stages[i].count * p;
        previous = p;
    }

    taps = maxTaps;
    head = std::min(headLength, maxTaps);
    offset = headLength;
    for (std::size_t i = 0; i < stages.size() && offset < maxTaps; ++i)
    {
        const long long p = stages[i].partition;
        const long long needed = (maxTaps - offset + p - 1) / p;
        const bool last = i + 1 == stages.size();
        const long long count = last ? needed : std::min<long long>(stages[i].count, needed);
        levelList.push_back({static_cast<int>(p), static_cast<int>(offset), static_cast<int>(count)});
        offset += count * p;
    }
}

// Measured (bench_CabinetBenchmark, Layout rows, AVX2 build, ns per sample at
// 4800 / 48000 taps): head 128 with 128 x 7, 1024 x 7, 8192 x K: 15 / 22;
// the same with a 4096 top: 15 / 25; head 64 (64 x 7, 512 x 7, 4096 x K):
// 22 / 25; head 256: 21 / 29; head 32 (32 x 7, 256 x 7, 2048 x 7, 8192 x K):
// 31 / 32; growth by 4 or 16 instead of 8: 17-26 / 29-33. The direct FIR
// costs about a nanosecond a sample per 32 taps, less than the transforms of
// the small partitions it replaces. The largest partition is held at 8192:
// its boundary costs a transform pair of 16384 points (about 60 us), and its
// products are spread over the block before. With a second of response at
// 768 kHz, a 512-sample call (667 us long) then takes about 45 us, and about
// 165 us when it holds a boundary of the largest level (540 us when that
// level's products were all gathered at its boundary).
ConvolverLayout ConvolverLayout::forTaps(int maxTaps)
{
    return ConvolverLayout(maxTaps, 128, {{128, 7}, {1024, 7}, {8192, 0}});
}
