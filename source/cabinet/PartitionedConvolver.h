#pragma once

#include "ConvolverLayout.h"
#include "FftwFloatPlan.h"
#include "oversampling/AlignedBuffer.h"

#include <cstdint>
#include <vector>

class ConvolverFilter;

// Zero-latency convolution of one channel with a response of up to
// layout().maxTaps() taps, non-uniformly partitioned (ConvolverLayout):
//
//   y[t] = sum_{j < head} h[j] x[t - j]            direct FIR, no latency
//        + sum over levels of their output windows
//
// A level of partition P, offset o (= m P) and K partitions transforms the
// last 2P input samples at every multiple T of P (overlap-save, FFT of 2P
// points) into a delay line of input spectra X_T. The output window
// [wP, wP + P) of the level is the inverse transform of
//   sum_{k < K} H_k X_{(w + 1 - m - k) P},
// the last P points of which are the response's taps [o + kP, o + kP + P)
// applied to the input: every term uses input that is complete by (w - 1) P
// except, when m = 1, the newest one (k = 0). So the products of a window are
// spread evenly over the step boundaries of the block before it and only the
// newest term (when m = 1) and the inverse transform are left for the
// window's own boundary: a boundary's work stays near one transform pair per
// level however long the response is. Boundaries are fixed in absolute sample
// time (since prepare or reset), and every output sample goes through the
// same operations in the same order, so the output is bit for bit the same
// however the caller cuts the stream.
//
// Two filter slots allow a crossfade without warm-up: the input spectra are
// kept deep enough (K + m - 1 per level) to compute a new filter's playing
// window at once, and the head works on the kept input, so a newly installed
// filter's output is exact from its first sample. During a fade the input
// transforms are shared; only the products and inverse transforms double.
//
// Threads: prepare (allocates, plans) is not real-time and must not run
// beside any other call. process, install, takeRetired and reset are
// real-time safe (no allocation, lock, planning or system call) and are
// called from one thread at a time (the audio thread). A filter installed
// here must stay alive until takeRetired has returned it, until prepare is
// called again, or until this convolver is destroyed.
class PartitionedConvolver
{
public:
    PartitionedConvolver() = default;
    PartitionedConvolver(const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator=(const PartitionedConvolver&) = delete;

    // Sizes everything for responses of up to maxTaps taps
    // (ConvolverLayout::forTaps), plans the transforms and starts from
    // silence with no filter. Filters installed before are dropped without
    // being retired.
    void prepare(int maxTaps);
    void prepare(const ConvolverLayout& layout,
                 FftwFloatPlan::Effort effort = FftwFloatPlan::Effort::estimate);

    const ConvolverLayout& layout() const { return shape; }

    // Clears all input history and pending output; a running fade ends at once
    // (the new filter plays, the old one is retired). Sample time restarts at 0.
    void reset();

    // From the next sample on, the output crossfades linearly from the
    // playing filter to `filter` over fadeSamples samples: sample i of the
    // fade (i = 0, 1, ...) is (1 - w) y_old + w y_new with w = (i + 1) /
    // fadeSamples, and y_new exact from i = 0. fadeSamples <= 0 switches at
    // once. A null filter is silence. Installing the filter that is playing
    // changes nothing. Returns false and changes nothing while a fade runs,
    // while a retired filter waits for takeRetired, or when the filter was
    // made for another layout. Cost: the new filter's playing window of every
    // level and what its next window has gathered so far, up to about two
    // blocks' products of every level (2 x taps complex multiply-adds:
    // 70 us for a second at 48 kHz, 1 ms at 768 kHz on the machine measured).
    bool install(const ConvolverFilter* filter, int fadeSamples);

    // The filter that a finished fade (or an instant switch, or reset) took
    // out of use, once; nullptr when there is none. The caller may then free
    // it on another thread.
    const ConvolverFilter* takeRetired();

    // The filter playing, or being faded in; nullptr for silence.
    const ConvolverFilter* filter() const { return slots[current].filter; }
    bool fading() const { return fadeLength > 0; }

    // Convolves n >= 0 samples; out may equal in. Non-finite input samples
    // are taken as 0.
    void process(const float* in, float* out, int n);

private:
    struct Level
    {
        ConvolverLevel shape;
        FftwFloatPlan fft;
        AlignedBuffer<float> spectra; // depth() spectra, the one of block j at j mod depth
        int spreadFrom = 0;           // first partition whose products are spread
        int ticks = 0;                // step boundaries per block
    };

    struct SlotLevel
    {
        AlignedBuffer<float> sum;    // products of the window being gathered
        AlignedBuffer<float> window; // inverse transform; its last P points play
        bool live = false;           // the filter has partitions in this level
    };

    struct Slot
    {
        const ConvolverFilter* filter = nullptr;
        std::vector<SlotLevel> levels;
        AlignedBuffer<float> output; // one step of output while fading
    };

    const float* spectrum(const Level& level, std::int64_t block) const;
    void gather(Slot& slot, std::size_t l, std::int64_t window, int fromPartition, int toPartition) const;
    int tickEnd(const Level& level, std::int64_t tick) const;
    void finishWindow(Slot& slot, std::size_t l, std::int64_t window);
    void boundary();
    void render(const Slot& slot, float* y, int n) const;
    void load(const ConvolverFilter* filter, Slot& slot);
    void endFade();

    ConvolverLayout shape;
    int step = 0;
    std::vector<Level> levels;
    Slot slots[2];
    int current = 0;
    int previous = 1;
    int fadeLength = 0;            // 0: no fade running
    std::int64_t fadePosition = 0; // samples of the fade played
    const ConvolverFilter* retired = nullptr;

    std::int64_t now = 0; // samples since prepare or reset
    AlignedBuffer<float> history;
    int keep = 0; // past samples the history must hold
    int historyPosition = 0;
    AlignedBuffer<float> block; // transform input
};
