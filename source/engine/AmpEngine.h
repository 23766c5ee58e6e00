#pragma once

#include "CabinetSection.h"
#include "ControlSnapshot.h"
#include "LatencyDelay.h"
#include "LinearRamp.h"
#include "PathSwitch.h"
#include "ProcessingPath.h"

#include "gate/NoiseGate.h"
#include "models/PowerAmpDesign.h"
#include "models/TriodeModel.h"
#include "oversampling/DesignRefusal.h"
#include "oversampling/FilterDesignSettings.h"
#include "oversampling/OversamplingDesigner.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// The amp as the host hears it, without any plug-in framework: the circuit
// chains of the processed channels on one or two processing paths, the
// section and path switches, the gate and the cabinet after the amp, bypass,
// the tuner's mute, the bound on the output and the latency bookkeeping.
//
// prepare / process / reset as a DSP block has them: prepare (not real-time)
// builds everything at a host rate from the controls as they stand; process
// (audio thread: no allocation, lock or system call) plays a block of any
// size. The engine reads its controls from a ControlSource at fixed control
// ticks (every ~0.67 ms of host time, counted from prepare) and everything
// that changes the sound happens at a tick: knob glides and section
// handovers, a new processing path for a factor, rate or mode change and its
// end, fault restarts, the gate, the cabinet and the tuner mute. The host's
// block sizes never change the output, for changes that wait too.
//
// A piece of at most maxPieceSamples host samples is processed in one pass
// (upsample, chains between ticks, downsample, then the host-rate stages).
// While a path change is under way or wanted, pieces end at ticks, so that a
// path begins and ends at a tick.
class AmpEngine
{
public:
    AmpEngine();
    ~AmpEngine();
    AmpEngine(const AmpEngine&) = delete;
    AmpEngine& operator=(const AmpEngine&) = delete;

    static constexpr int maxPieceSamples = 512;
    static constexpr int maximumLiveFactor = 16;

    // Not real-time: a host rate (Hz), 1 or 2 channels, the largest block
    // the host will send; every section built afresh from the controls.
    void prepare(double sampleRate, int channels, int maximumBlock, ControlSource& controls);

    // Audio thread: n (1 or 2) channels of len samples in place. bypass: the
    // host's bypass for this block.
    void process(float* const* channels, int n, int len, bool bypass, ControlSource& controls);

    // The window's feeds (audio thread calls them; null for none).
    void setTaps(EngineTaps* t) { taps = t; }

    // The oversampling factor a snapshot asks for at the prepared rate: the
    // live one, or the offline one while rendering; 1 at a rate no filter
    // exists for.
    int wantedFactor(const ControlSnapshot& s) const;
    // The power amp's division there (OversamplingConfiguration), from its Master.
    int wantedDivision(const ControlSnapshot& s, int factor) const;
    int divisionInUse() const { return activePath().division(); }
    // Tools and tests: the power amp at this division whatever Master says
    // (0 follows Master again); taken up at the next tick, as a factor is.
    void forcePowerAmpDivision(int division) { forcedDivision = division; }
    double powerAmpSampleRate() const { return activePath().powerAmpRate; }

    // Master (percent) up to which the power amp runs at a quarter of the
    // chain's rate, and at half of it; above, at the full rate. Chosen so
    // that what a 2500 Hz tone folds back (pedal and channel Gain 100, every
    // channel, 8x and 16x) stays within 0.5 dB of the full rate's, and at
    // the default Master no worse than at the full rate. A quarter would
    // save about 15 % more of the chain at 8x, but folds back up to 0.06 dB (8x, "CH3") and
    // 0.36 dB (16x, "CH4") more at the default Master 30 on the "6L6"
    // (within 0.5 dB up to 45), and 1.5 dB more on the "EL34": it is never
    // chosen (-1), only forced (forcePowerAmpDivision).
    struct DivisionBounds
    {
        int quarterRate;
        int halfRate;
    };
    static constexpr DivisionBounds divisionBounds[2] = {{-1, 75}, {-1, 65}}; // "6L6", "EL34"
    static constexpr int divisionHysteresis = 5;
    const char* oversamplingProblem(double rate) const;

    // The delay the output has now (host samples), and the latest one for
    // the host to hear of (any thread).
    int latencyInUse() const { return latencySamples; }
    int latencyToAnnounce() const { return announced.load(std::memory_order_acquire); }

    // Read-only views (tests, tools, the editor).
    double stageSampleRate() const { return activePath().stageRate; }
    double hostSampleRate() const { return static_cast<double>(hostRate); }
    int factorInUse() const { return activePath().factor(); }
    bool isChangingPath() const { return pathSwitch.phase != PathSwitch::Phase::steady; }
    PathSwitch::Phase pathPhase() const { return pathSwitch.phase; }
    const ChannelChain& channelChain(int set) const { return activePath().chains[static_cast<size_t>(set)]; }
    const CabinetSection& cabinetSection() const { return cabinet; }
    CabinetDesigner& cabinetDesigner() { return cabinet.designer(); }
    // Tests: a worker as slow as a loaded machine makes it. While held, a
    // finished oversampling design is not taken up (the path waits for it as
    // for one still being built); designsCompleted counts the worker's designs.
    void holdDesigns(bool hold) { designsHeld = hold; }
    int designsCompleted() const { return designer.designsCompleted(); }
    // The gate is on and shut (published at the end of each run of the gate); any thread.
    bool gateClosed() const { return gateShut.load(std::memory_order_relaxed); }
    // Every section plays what `wanted` asks for, with nothing gliding,
    // handing over or changing path (the controls as last read, by default).
    bool settled() const { return settled(controls); }
    bool settled(const ControlSnapshot& wanted) const;

private:
    enum class Section
    {
        drive,
        preamp,
        powerAmp
    };
    // A pedal, channel and tube.
    struct Members
    {
        int drive = 0;
        int channel = 0;
        int tube = 0;
    };
    static Members wantedMembers(const ControlSnapshot& s);
    static Members selectedMembers(const ChannelChain& chain);
    double levelTarget(Section section, int member) const;
    std::array<double, 5> knobTargets(Section section, int member) const
    {
        return knobTargets(controls, section, member);
    }
    static std::array<double, 5> knobTargets(const ControlSnapshot& s, Section section, int member);

    void readControls(ControlSource& source);
    void processPiece(float* const* all, int n, int count);
    void tick(int offset, bool pathActions);
    bool pathMayChange() const { return pathMayChange(controls); }
    bool pathMayChange(const ControlSnapshot& wanted) const;
    bool pathWanted(const ControlSnapshot& wanted) const;
    void followPath();
    void advancePathSwitch();
    void beginPath(OversamplingConfiguration* configuration, int factor, bool atOnce);
    void abandonIncoming();
    void finishPath();
    void mixPaths(float* const* running, float* const* incoming, int channels, int count);
    static int pathLatency(const ProcessingPath& path);
    void followSection(Section section);
    void advanceGlides();
    void followTargets(ProcessingPath& path);
    void restartChain(ProcessingPath& path, ChannelChain& chain, bool fadeIn, const Members& members,
                      const ChannelChain* glidesFrom);
    void checkFaults(ProcessingPath& path);
    CabinetWish cabinetWish() const;
    void prepareFinishing();
    void followFinishing(int offset);
    void runGate(const float* const* detector, int sources, int offset, int count);

    void buildDrive(ChannelChain& chain, size_t slot, double rate, bool fromRest);
    void buildPreamp(ChannelChain& chain, size_t slot, double rate, bool fromRest);
    void buildPowerAmp(ChannelChain& chain, size_t slot, double rate, bool fromRest);
    static bool chainInUse(const ProcessingPath& path, int set) { return set < path.chainsInUse; }
    struct Route
    {
        int first = 0;
        int processed = 1;
    };
    static Route routeFor(int mode, int channels);
    void setLatency(int samples);
    bool pathRunning(int p) const
    {
        return p == active || pathSwitch.phase == PathSwitch::Phase::warming ||
               pathSwitch.phase == PathSwitch::Phase::fading;
    }
    bool twoPathsRun() const { return pathRunning(1 - active); }

    ProcessingPath& activePath() { return paths[static_cast<size_t>(active)]; }
    const ProcessingPath& activePath() const { return paths[static_cast<size_t>(active)]; }
    ProcessingPath& incomingPath() { return paths[static_cast<size_t>(1 - active)]; }

    FilterSpec filterSpec{2000.0, -125.0, -1000.0, true, 8};
    OversamplingDesigner designer{filterSpec};
    bool designsHeld = false;

    TriodeModel triodeModel;
    PowerAmpDesign powerAmpDesign;
    std::array<ProcessingPath, 2> paths;
    PairForms pairForms;
    int active = 0;
    int forcedDivision = 0;

    ControlSnapshot controls; // as last read
    bool renderStartPending = false;
    bool restorePending = false;

    std::uint64_t hostRate = 44100;
    int maxPiece = maxPieceSamples;
    int tickLength = 29;
    int untilTick = 0;
    int hostChannels = 2;
    int latencySamples = 0;
    std::atomic<int> announced{0};
    PathSwitch pathSwitch;
    FadeLengths hostFades;
    bool bypassed = false;
    LinearRamp bypassMix; // 1 = the delayed dry signal only
    int32_t spliceLength = 2205;
    int32_t tunerMuteLength = 441;
    int32_t gateFadeLength = 882;
    float gateThreshold = -60.0f;
    float gateRelease = 100.0f;
    LatencyDelay dryDelay;
    std::array<LatencyDelay, 2> pathDelays;
    std::array<std::vector<float>, 2> incomingOutput;
    std::array<std::vector<float>, 2> dryOutput;

    CabinetSection cabinet;
    NoiseGate gate;
    LinearRamp gateMix;
    LinearRamp gateInputGain;
    std::vector<float> gateGain;
    bool gateUsed = false;
    std::atomic<bool> gateShut{false};
    LinearRamp tunerMute;
    EngineTaps* taps = nullptr;
    ControlSource* currentSource = nullptr; // during process
};
