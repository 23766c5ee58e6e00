#include "PartitionedConvolver.h"

#include "ConvolverFilter.h"
#include "ConvolverKernels.h"

#include <algorithm>
#include <cstring>

namespace
{
// Whole steps a FIR call may compute past the samples it keeps (see
// directFir): the history keeps this much readable room after the newest sample.
constexpr int firOverrun = 8;

std::int64_t floorMod(std::int64_t a, std::int64_t b)
{
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// Non-finite samples (exponent all ones) become 0.
float finiteOrZero(float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : v;
}
} // namespace

void PartitionedConvolver::prepare(int maxTaps)
{
    prepare(ConvolverLayout::forTaps(maxTaps));
}

void PartitionedConvolver::prepare(const ConvolverLayout& layout, FftwFloatPlan::Effort effort)
{
    convolverKernelName(); // picks the kernel build here, not on the audio thread

    std::vector<Level> newLevels(layout.levels().size());
    int largest = 0;
    for (std::size_t l = 0; l < newLevels.size(); ++l)
    {
        Level& level = newLevels[l];
        level.shape = layout.levels()[l];
        const int p = level.shape.partition;
        level.fft = FftwFloatPlan(2 * p, effort);
        level.spectra.assignZero(static_cast<std::size_t>(level.shape.depth()) *
                                 static_cast<std::size_t>(level.shape.stride()));
        level.spreadFrom = level.shape.delay() == 1 ? 1 : 0;
        largest = std::max(largest, p);
    }
    const int newStep = layout.levels().empty() ? 64 : layout.levels().front().partition;
    for (std::size_t l = 0; l < newLevels.size(); ++l)
        newLevels[l].ticks = newLevels[l].shape.partition / newStep;

    Slot newSlots[2];
    for (Slot& slot : newSlots)
    {
        slot.levels.resize(newLevels.size());
        for (std::size_t l = 0; l < newLevels.size(); ++l)
        {
            slot.levels[l].sum.assignZero(static_cast<std::size_t>(newLevels[l].shape.stride()));
            slot.levels[l].window.assignZero(static_cast<std::size_t>(2 * newLevels[l].shape.partition));
        }
        slot.output.assignZero(static_cast<std::size_t>(newStep));
    }

    const int newKeep = std::max(2 * largest, layout.headLength());
    AlignedBuffer<float> newHistory;
    newHistory.assignZero(static_cast<std::size_t>(2 * newKeep + newStep + firOverrun));
    AlignedBuffer<float> newBlock;
    newBlock.assignZero(static_cast<std::size_t>(std::max(2 * largest, 16)));

    // Nothing above changed this convolver; from here on nothing throws.
    shape = layout;
    step = newStep;
    levels.swap(newLevels);
    for (int s = 0; s < 2; ++s)
        std::swap(slots[s], newSlots[s]);
    current = 0;
    previous = 1;
    fadeLength = 0;
    fadePosition = 0;
    retired = nullptr;
    keep = newKeep;
    history.swap(newHistory);
    block.swap(newBlock);
    reset();
}

void PartitionedConvolver::reset()
{
    if (fading())
        endFade();
    now = 0;
    history.clear();
    historyPosition = keep;
    for (Level& level : levels)
        level.spectra.clear();
    for (Slot& slot : slots)
        for (SlotLevel& sl : slot.levels)
        {
            sl.sum.clear();
            sl.window.clear();
        }
}

const float* PartitionedConvolver::spectrum(const Level& level, std::int64_t blockIndex) const
{
    const std::int64_t i = floorMod(blockIndex, level.shape.depth());
    return level.spectra.data() +
           static_cast<std::size_t>(i) * static_cast<std::size_t>(level.shape.stride());
}

// Adds the products of partitions [fromPartition, toPartition) to the sum of
// output window `window`: partition k meets the spectrum of block
// window + 1 - m - k. Partitions in increasing order, always.
void PartitionedConvolver::gather(Slot& slot, std::size_t l, std::int64_t window, int fromPartition,
                                  int toPartition) const
{
    const Level& level = levels[l];
    const int end = std::min(toPartition, slot.filter->partitionCount(static_cast<int>(l)));
    float* sum = slot.levels[l].sum.data();
    const int bins = level.shape.bins();
    for (int k = fromPartition; k < end; ++k)
        spectrumMultiplyAccumulate(spectrum(level, window + 1 - level.shape.delay() - k),
                                   slot.filter->partitionSpectrum(static_cast<int>(l), k), sum, bins);
}

// Partitions gathered once the step boundaries 0..tick of a block are done:
// the spread partitions are shared out evenly over the block's boundaries.
int PartitionedConvolver::tickEnd(const Level& level, std::int64_t tick) const
{
    const std::int64_t spread = level.shape.count - level.spreadFrom;
    return level.spreadFrom + static_cast<int>(spread * (tick + 1) / level.ticks);
}

void PartitionedConvolver::finishWindow(Slot& slot, std::size_t l, std::int64_t window)
{
    Level& level = levels[l];
    SlotLevel& sl = slot.levels[l];
    if (level.spreadFrom == 1)
        gather(slot, l, window, 0, 1);
    level.fft.inverse(sl.sum.data(), sl.window.data());
    sl.sum.clear();
}

// At a multiple of the step: levels whose block ends here transform it and
// finish the window that starts here; every level gathers its share of the
// next window's products.
void PartitionedConvolver::boundary()
{
    const std::int64_t t = now;
    Slot* active[2];
    int activeCount = 0;
    if (slots[current].filter != nullptr)
        active[activeCount++] = &slots[current];
    if (fading() && slots[previous].filter != nullptr)
        active[activeCount++] = &slots[previous];

    for (std::size_t l = 0; l < levels.size(); ++l)
    {
        Level& level = levels[l];
        const int p = level.shape.partition;
        const std::int64_t blockIndex = t / p;
        const std::int64_t phase = t % p;
        if (phase == 0)
        {
            std::memcpy(block.data(), history.data() + historyPosition - 2 * p,
                        static_cast<std::size_t>(2 * p) * sizeof(float));
            level.fft.forward(block.data(), const_cast<float*>(spectrum(level, blockIndex)));
            for (int s = 0; s < activeCount; ++s)
                if (active[s]->levels[l].live)
                    finishWindow(*active[s], l, blockIndex);
        }
        const std::int64_t tick = phase / step;
        const int from = tick == 0 ? level.spreadFrom : tickEnd(level, tick - 1);
        const int to = tickEnd(level, tick);
        if (from < to)
            for (int s = 0; s < activeCount; ++s)
                if (active[s]->levels[l].live)
                    gather(*active[s], l, blockIndex + 1, from, to);
    }
}

// Brings a slot to the state it would have had, had `filter` played since
// the start: the window playing now in full, and the products the next window
// has gathered so far, from the kept spectra.
void PartitionedConvolver::load(const ConvolverFilter* newFilter, Slot& slot)
{
    slot.filter = newFilter;
    for (std::size_t l = 0; l < levels.size(); ++l)
    {
        SlotLevel& sl = slot.levels[l];
        sl.live = newFilter != nullptr && newFilter->partitionCount(static_cast<int>(l)) > 0;
        sl.sum.clear();
        if (!sl.live)
            continue;
        const Level& level = levels[l];
        const int p = level.shape.partition;
        const std::int64_t playing = now / p;
        gather(slot, l, playing, level.spreadFrom, level.shape.count);
        finishWindow(slot, l, playing);
        gather(slot, l, playing + 1, level.spreadFrom, tickEnd(level, (now % p) / step));
    }
}

bool PartitionedConvolver::install(const ConvolverFilter* newFilter, int fadeSamples)
{
    if (fading() || retired != nullptr)
        return false;
    if (newFilter == slots[current].filter)
        return true;
    if (newFilter != nullptr && newFilter->layout() != shape)
        return false;

    const int next = 1 - current;
    load(newFilter, slots[next]);
    previous = current;
    current = next;
    fadePosition = 0;
    fadeLength = std::max(fadeSamples, 0);
    if (fadeLength == 0)
    {
        retired = slots[previous].filter;
        slots[previous].filter = nullptr;
    }
    return true;
}

void PartitionedConvolver::endFade()
{
    retired = slots[previous].filter;
    slots[previous].filter = nullptr;
    fadeLength = 0;
    fadePosition = 0;
}

const ConvolverFilter* PartitionedConvolver::takeRetired()
{
    const ConvolverFilter* f = retired;
    retired = nullptr;
    return f;
}

// One step's output of a slot at the current time: the head FIR on the kept
// input plus the playing window of every level, in level order.
void PartitionedConvolver::render(const Slot& slot, float* y, int n) const
{
    directFir(slot.filter->headTaps(), shape.headLength(), history.data() + historyPosition, y, n);
    for (std::size_t l = 0; l < levels.size(); ++l)
    {
        if (!slot.levels[l].live)
            continue;
        const int p = levels[l].shape.partition;
        const float* w = slot.levels[l].window.data() + p + now % p;
        for (int i = 0; i < n; ++i)
            y[i] += w[i];
    }
}

void PartitionedConvolver::process(const float* in, float* out, int n)
{
    int done = 0;
    while (done < n)
    {
        const int m = std::min(n - done, step - static_cast<int>(now % step));

        if (historyPosition + m + firOverrun > static_cast<int>(history.size()))
        {
            std::memmove(history.data(), history.data() + historyPosition - keep,
                         static_cast<std::size_t>(keep) * sizeof(float));
            historyPosition = keep;
        }
        float* x = history.data() + historyPosition;
        for (int i = 0; i < m; ++i)
            x[i] = finiteOrZero(in[done + i]);

        float* y = out + done;
        const Slot& playing = slots[current];
        if (!fading())
        {
            if (playing.filter != nullptr)
                render(playing, y, m);
            else
                std::fill(y, y + m, 0.0f);
        }
        else
        {
            const Slot& old = slots[previous];
            float* yOld = slots[previous].output.data();
            float* yNew = slots[current].output.data();
            if (old.filter != nullptr)
                render(old, yOld, m);
            else
                std::fill(yOld, yOld + m, 0.0f);
            if (playing.filter != nullptr)
                render(playing, yNew, m);
            else
                std::fill(yNew, yNew + m, 0.0f);
            const float length = static_cast<float>(fadeLength);
            for (int i = 0; i < m; ++i)
            {
                const std::int64_t k = fadePosition + i + 1;
                const float w = k >= fadeLength ? 1.0f : static_cast<float>(k) / length;
                y[i] = (1.0f - w) * yOld[i] + w * yNew[i];
            }
            fadePosition += m;
            if (fadePosition >= fadeLength)
                endFade();
        }

        historyPosition += m;
        now += m;
        done += m;
        if (now % step == 0)
            boundary();
    }
}
