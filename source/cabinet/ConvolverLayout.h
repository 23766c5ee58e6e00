#pragma once

#include <vector>

// One uniform level of a partitioned convolution: `count` partitions of
// `partition` taps each, covering taps [offset, offset + count * partition).
// The level works in overlap-save blocks of `partition` samples with
// transforms of 2 * partition points; block boundaries fall on multiples of
// `partition` in absolute sample time.
struct ConvolverLevel
{
    int partition = 0;
    int offset = 0; // a multiple of partition, >= partition
    int count = 0;

    // Blocks between the newest input a window of output may use and the
    // window's start: offset / partition.
    int delay() const { return offset / partition; }
    // Input spectra the level keeps: enough to compute the window that is
    // playing at any moment from the kept spectra alone.
    int depth() const { return count + delay() - 1; }
    // Complex bins of a partition spectrum (transform of 2 * partition points).
    int bins() const { return partition + 1; }
    // Floats from one stored spectrum to the next: the interleaved bins rounded
    // up to 64 bytes, so that every spectrum keeps the alignment FFTW planned for.
    int stride() const { return (2 * bins() + 15) / 16 * 16; }

    bool operator==(const ConvolverLevel& o) const
    {
        return partition == o.partition && offset == o.offset && count == o.count;
    }
    bool operator!=(const ConvolverLevel& o) const { return !(*this == o); }
};

// How a response of up to maxTaps taps is split: the first headLength taps
// as a direct-form FIR (no latency), then uniform levels of growing
// partition size, each starting where the previous one ends. A pure function
// of its arguments, so that filters can be prepared for a layout without the
// engine that will play them.
class ConvolverLayout
{
public:
    // A level of the shape; the last stage takes as many partitions as the
    // longest response needs (its count is ignored).
    struct Stage
    {
        int partition;
        int count;
    };

    ConvolverLayout() = default;

    // Throws std::invalid_argument unless maxTaps >= 1, headLength is a power
    // of two, partitions are powers of two in increasing order and every
    // level's offset is a multiple of its partition and at least one
    // partition. Stages past maxTaps are dropped, and the last level kept
    // takes only the partitions maxTaps needs.
    ConvolverLayout(int maxTaps, int headLength, const std::vector<Stage>& stages);

    // The layout the convolver uses (chosen by measurement): head 128, then
    // levels of 128 x 7, 1024 x 7 and 8192 x as many as needed.
    static ConvolverLayout forTaps(int maxTaps);

    int maxTaps() const { return taps; }
    int headLength() const { return head; }
    const std::vector<ConvolverLevel>& levels() const { return levelList; }
    // The engine's step: the smallest partition (or the head when there is
    // no level). Every level boundary is a multiple of it.
    int step() const { return levelList.empty() ? head : levelList.front().partition; }

    bool operator==(const ConvolverLayout& o) const
    {
        return taps == o.taps && head == o.head && levelList == o.levelList;
    }
    bool operator!=(const ConvolverLayout& o) const { return !(*this == o); }

private:
    int taps = 0;
    int head = 0;
    std::vector<ConvolverLevel> levelList;
};
