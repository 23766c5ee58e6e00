#pragma once

#include "ChannelChain.h"

#include "oversampling/OversamplingConfiguration.h"

#include <array>
#include <cstdint>
#include <vector>

// One way through the amp at one oversampling factor: the channel chains (one
// per processed channel) and, above factor 1, the configuration whose
// resamplers carry a piece of host samples up to the chains' rate and back.
// A piece is processed in three steps so that the owner can run control ticks
// between the chain's segments, at the same host sample in every channel:
// beginPiece (upsample, or copy at factor 1), runSegment for each run of
// samples between ticks and each channel, endPiece (downsample, or copy back).
//
// At factor 1 the chains run in single precision on host-rate samples; above
// it in double precision on the oversampled samples. With a division (the
// configuration's) the chains run split at the power amp: drive and preamp
// at the stage rate, a decimator, the power amp at the stage rate / division.
class ProcessingPath
{
public:
    explicit ProcessingPath(const TriodeModel& triodes)
        : chains{{ChannelChain(triodes), ChannelChain(triodes)}}
    {
    }

    // Work space for pieces of up to maxPiece host samples (not real-time).
    void allocate(int maxPiece)
    {
        for (auto& w : hostWork)
            w.assign(static_cast<size_t>(maxPiece), 0.0f);
    }

    int factor() const { return configuration != nullptr ? configuration->factor : 1; }
    int division() const { return configuration != nullptr ? configuration->division : 1; }

    // A chain restarted from rest: its streams between the rates start from silence too.
    void restartChannel(int set);

    void beginPiece(const float* const* input, int channels, int count);
    // offset and count in host samples within the piece, for the first
    // `channels` chains (two run side by side); a chain that produced a
    // non-finite sample is marked in fault. forms: where a pair of chains
    // keeps its lanes forms between runs (shared by the paths: while two
    // paths run, each packs afresh).
    void runSegment(int channels, int offset, int count, PairForms& forms);
    void endPiece(float* const* output, int channels, int count);

    OversamplingConfiguration* configuration = nullptr; // null at factor 1; owned by the processor
    // "Processing Mode" the path was begun for (0 left, 1 right, 2 "Auto"),
    // and the chains that are heard in it: a mode change is a new path, as a
    // factor change is, so that no chain resumes a state it left long ago.
    int mode = 0;
    int chainsInUse = 1;
    std::uint64_t hostRate = 0;
    double stageRate = 44100.0;    // Hz, the rate the drive and preamp of this path are built for
    double powerAmpRate = 44100.0; // Hz, the power amp's: stageRate / division
    ChainSettings settings;
    std::array<ChannelChain, 2> chains;
    std::array<bool, 2> fault{}; // a chain produced a non-finite sample since the last check

private:
    void runDivided(int channels, int offset, int count, PairForms& forms);

    std::array<std::vector<float>, 2> hostWork;
    double* const* oversampled = nullptr;
};
