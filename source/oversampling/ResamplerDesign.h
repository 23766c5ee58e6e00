#pragma once

#include "AlignedBuffer.h"
#include "FilterDesignSettings.h"

#include <cstdint>
#include <vector>

enum class ResamplerKind : std::int32_t
{
    Interpolator = 0,
    Decimator = 1
};

// One polyphase branch: its taps and, once a resampler has been prepared, the
// packed spectra of its partitions (partitionCount blocks of fftSize doubles)
// and its first partitionLength taps in reverse order (zero-padded), for the
// direct convolution of short pushes.
struct ResamplerBranch
{
    AlignedBuffer<double> taps;
    std::uint64_t partitionLength = 0;
    std::uint64_t fftSize = 0;
    std::uint64_t partitionCount = 0;
    AlignedBuffer<double> spectra;
    AlignedBuffer<double> head;
};

// A low-pass for rate conversion by L/M (L = 1 or M = 1), split into
// max(L, M) polyphase branches: branch j holds h[j], h[j + B], h[j + 2B], ...
struct ResamplerDesign
{
    std::uint64_t inputRate = 0;  // Hz
    std::uint64_t up = 1;         // L
    std::uint64_t down = 1;       // M
    std::uint64_t outputRate = 0; // inputRate * L / M
    std::uint64_t latency = 0;    // estimated delay in output samples: (index of the largest tap) div M
    bool minimumPhase = true;
    ResamplerKind kind = ResamplerKind::Interpolator;
    std::vector<ResamplerBranch> branches;

    // Made by the resampler's prepare, for pushes whose head is computed
    // directly. headLength = K = min(partition length, taps per branch).
    // Interpolator: head[k * L + b] = branch b tap k (k < K), every branch's
    // head in one pass. Decimator: the taps h[t], 0 < t < K M, t not a
    // multiple of M (the branches that reach the output one sample late),
    // reversed: head[s] = h[K M - s], one dot product over the input stream.
    AlignedBuffer<double> head;
    std::uint64_t headLength = 0;
};

// Smallest power of two not below x (1 for x = 0).
std::uint64_t nextPowerOfTwo(std::uint64_t x);

// Length of the minimum-phase FFT for a filter of taps taps.
std::uint64_t minimumPhaseFftSize(std::uint64_t taps, std::uint64_t fftOversize);

// Kaiser-windowed sinc at the cutoff (spec.cutoffFraction() of the lower
// rate's Nyquist frequency), made minimum phase through the cepstrum when
// minimumPhase is set, scaled by L for an interpolator (zero-stuffing divides
// the passband by L), then split into polyphase branches. Total length
// T = L * nextPowerOfTwo(N div L), N the Kaiser length for the requested
// attenuation and a transition of spec.transitionFraction() of the lower
// rate's Nyquist frequency at the high rate inputRate * L: the same at every
// lower rate. Replaces design's taps; the partition spectra are the
// resampler's to make. Throws DesignRefused (DesignRefusal.h) for a lower rate
// or spec that designProblem refuses, before allocating anything. Builds the
// result aside: if an allocation throws, design is unchanged.
void designResampler(ResamplerDesign& design, std::uint64_t inputRate, std::uint64_t up, std::uint64_t down,
                     const FilterSpec& spec);
