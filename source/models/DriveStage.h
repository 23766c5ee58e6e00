#pragma once

#include "CircuitRevision.h"
#include "ClipperStage.h"
#include "FollowerBuffer.h"
#include "StageInput.h"
#include "ToneStage.h"

// Overdrive pedal at component level, one per audio channel: input follower,
// op-amp clipper with the gain pot and diode pair, tone stage with the tone
// pot, a clamp to the tone op-amp's swing [-2.6, 2.4] V, output follower and
// the pedal's make-up gain. The two pedal types share the topology and differ
// in element values, the reverse diode branch and the make-up gain.
//
// Input and output in volts from the circuit's signal reference (a digital
// full scale of 1.0 is 1 V); a non-finite input sample counts as 0 V and
// inputs beyond +-100 V are limited to it (StageInput.h). No latency. The
// Level knob is applied by the caller.
enum class DriveType : int
{
    TS = 0,
    SD = 1
};

struct DrivePairForm;

class DriveStage
{
public:
    // Provisional coefficients (TS, rate 0, tone 0.5) until the first full reset.
    DriveStage();

    // Recompute every coefficient for the pedal type and knob positions (0.001..0.999)
    // at sampleRate (Hz); with fullReset also move the state to the quiescent point.
    //
    // The clipper's idle solve (its pair map, some 16 us to build) is built
    // again only when the clipper changes, and not while its Gain glides: an
    // update that moves the clipper without a full reset leaves its samples
    // to the Newton solve, which costs less per control tick than a build,
    // until settle() is called at a tick without a change.
    void update(DriveType type, double gain, double tone, double sampleRate, bool fullReset);

    // Builds the idle solve if updates left it out; cheap otherwise.
    void settle();

    // One sample in volts through the pedal; the make-up gain is included.
    double processSample(double input)
    {
        const double v = inputFollower.processSample(guardedStageInput(input));
        clipper.processSample(v, &idle);
        tone.processSample(clipper.x[3]);
        return outputFollower.processSample(tone.clamped()) * makeupGain;
    }

    // count samples in place, each replaced by what processSample returns for
    // it, bit for bit (the baseline kernel set in either case, KernelSet.h).
    void processBlock(double* x, int count);

    // Two independent pedals (a and b distinct) over count samples each, in
    // place: bit for bit what a.processBlock(xa, count) and
    // b.processBlock(xb, count) give. The clipper iterations of the two run
    // side by side. With kept, the lanes form lives there between calls and
    // only the circuit state is packed while neither pedal has been updated.
    static void processBlockPair(DriveStage& a, DriveStage& b, double* xa, double* xb, int count,
                                 DrivePairForm* kept = nullptr);

    // Whether the circuit state (followers, clipper and tone stage nodes) is
    // finite; if not, the owner rebuilds the pedal with a full reset. Cheap
    // enough to ask once per block.
    bool stateIsFinite() const;

    // Read-only views of the circuit state, for inspection.
    const FollowerBuffer& inputBuffer() const { return inputFollower; }
    const ClipperStage& clipperStage() const { return clipper; }
    const ClipperIdleSolve& clipperIdleSolve() const { return idle; }
    const ToneStage& toneStage() const { return tone; }
    const FollowerBuffer& outputBuffer() const { return outputFollower; }
    double getMakeupGain() const { return makeupGain; }

private:
    void runBlock(double* x, int count);
    static void runBlockPair(DriveStage& a, DriveStage& b, double* xa, double* xb, int count,
                             DrivePairForm& form);
    static void processBlockPairKernel(DriveStage& a, DriveStage& b, double* xa, double* xb, int count,
                                       DrivePairForm& form);
    static void processBlockPairWideKernel(DriveStage& a, DriveStage& b, double* xa, double* xb, int count,
                                           DrivePairForm& form);

    FollowerBuffer inputFollower;
    ClipperStage clipper;
    ClipperIdleSolve idle; // the clipper's samples between its rails
    // What the clipper (and so the idle solve) was last configured with.
    struct ClipperSettings
    {
        double driveConductance = 0.0, feedbackCapacitance = 0.0, reverseScale = 0.0, sampleRate = 0.0;
        bool operator==(const ClipperSettings& o) const
        {
            return driveConductance == o.driveConductance && feedbackCapacitance == o.feedbackCapacitance &&
                   reverseScale == o.reverseScale && sampleRate == o.sampleRate;
        }
    };
    ClipperSettings idleBuiltFor, clipperSettings;
    bool idleStale = false; // the clipper moved since the idle solve was built
    ToneStage tone;
    FollowerBuffer outputFollower;
    double makeupGain = 1.0;
    std::uint64_t revision = 0; // of the coefficients (CircuitRevision.h)
};

// The lanes form of two pedals kept between runs of their pair function.
struct DrivePairForm
{
#if TARNWICK_LANES
    FollowerBufferOf<Lanes> inputFollower, outputFollower;
    ClipperStageOf<Lanes> clipper;
    ToneStageOf<Lanes> tone;
    Lanes makeupGain = 1.0;
    PackedRevisions packed; // of the two pedals packed into it
#endif
};
