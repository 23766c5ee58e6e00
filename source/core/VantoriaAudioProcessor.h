#pragma once

#include "CabinetSection.h"
#include "ChainControls.h"
#include "KnobBank.h"
#include "KnobGlide.h"
#include "LatencyDelay.h"
#include "LevelMeterFeed.h"
#include "ParameterNames.h"
#include "PresetLibrary.h"
#include "ProcessingPath.h"
#include "SectionDirtyFlags.h"
#include "SelectionGroup.h"
#include "TailLength.h"
#include "TunerAnalyser.h"
#include "UserSettings.h"

#include "gate/NoiseGate.h"
#include "models/PowerAmpDesign.h"
#include "models/TriodeModel.h"
#include "oversampling/DesignRefusal.h"
#include "oversampling/OversamplingDesigner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

// The audio processor a host creates: parameters, the circuit chains of the
// two processed channels, the oversampler, and the block callback.
//
// The block callback runs the amp over pieces of at most maxPieceSamples host
// samples. Control ticks fall on a fixed grid of host samples counted from
// prepare, so the output does not depend on how the host cuts its blocks; at
// each tick (and at each block start) the audio thread picks up what the
// parameter listener recorded: gains and levels become glide targets, knobs
// sweep their circuits in small refresh steps, a section switch fades the
// section, and a new pedal, channel or tube (or a circuit rebuilt from rest)
// warms up unheard beside the playing one before it takes over in a
// crossfade.
//
// A new oversampling factor (or rate or offline state) is designed by a
// worker thread; the running path plays on until the new configuration is
// complete, then a second path with its own chains starts from rest, warms up
// and crossfades in, and the new latency is declared. Offline, the
// configuration is built on the spot. Bypass crossfades to the dry signal
// delayed by the declared latency. A channel whose circuit went non-finite is
// rebuilt from rest and faded back in. Nothing on the audio thread allocates,
// locks or plans.
class VantoriaAudioProcessor : public juce::AudioProcessor,
                               public juce::AudioProcessorValueTreeState::Listener
{
public:
    VantoriaAudioProcessor();
    ~VantoriaAudioProcessor() override;

    const juce::String getName() const override { return "Tarnwick"; }
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void setNonRealtime(bool isNonRealtime) noexcept override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    double getTailLengthSeconds() const override { return tail.seconds(); }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram(int index) override { currentProgram = index; }
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    void parameterChanged(const juce::String& parameterID, float newValue) override;

    // The oversampling factor asked for: the live "Oversampling" value, or
    // 32/64/128 from "Oversampling Offline" while the host renders offline.
    int effectiveOversamplingFactor() const;
    // Why the amp cannot be oversampled at a host rate (null when it can);
    // it then plays at factor 1.
    const char* oversamplingProblem(double rate) const;

    juce::AudioProcessorValueTreeState& getValueTreeState() { return apvts; }

    // The factory and user presets and which one is current (message thread).
    PresetLibrary& presetLibrary() { return presets; }

    // Host samples per piece, the resamplers' block size.
    static constexpr int maxPieceSamples = 512;
    // The highest live "Oversampling" factor; above it only offline renders.
    static constexpr int maximumLiveFactor = 16;

    // Read-only views for tests, tools and the editor.
    const ChainControls& chainControls() const { return controls; }
    const SectionDirtyFlags& dirtyFlags() const { return dirty; }
    const KnobBank& knobBank() const { return knobs; }
    uint8_t selectedDriveType() const { return static_cast<uint8_t>(driveGroup.playing()); }
    uint8_t selectedPreampChannel() const { return static_cast<uint8_t>(channelGroup.playing()); }
    uint8_t selectedPowerAmpType() const { return static_cast<uint8_t>(tubeGroup.playing()); }
    double getStageSampleRate() const { return activePath().stageRate; }
    int oversamplingFactorInUse() const { return activePath().factor(); }
    bool isChangingOversampling() const { return incomingRunning; }
    // The delay the output has now, in host samples (audio thread's view; the
    // host is told from the message thread).
    int latencyInUse() const { return latencySamples; }
    const std::array<uint8_t, 28>& preampChannelRecord(int channel) const
    {
        return preampChannelRecords[static_cast<size_t>(channel)];
    }
    const ChannelChain& channelChain(int set) const { return activePath().chains[static_cast<size_t>(set)]; }
    const DriveStage& driveStage(int set) const { return channelChain(set).playingDrive(); }
    const PreampStage& preampStage(int set) const { return channelChain(set).playingPreamp(); }
    const PowerAmpStage& powerAmpStage(int set) const { return channelChain(set).playingPowerAmp(); }
    const std::atomic<float>* sdParameterValue() const { return sdValue; }
    const CabinetSection& cabinetSection() const { return cabinet; }
    const NoiseGate& noiseGate() const { return gate; }
    // The gate is on and shut (the window's light); any thread.
    bool gateClosed() const { return gateShut.load(std::memory_order_relaxed); }

    // What the window's meters and tuner read: the input after "Input" (what
    // the amp sees) and the output, as peaks handed over lock-free; the tuner
    // of the processed input.
    LevelMeterFeed& inputMeter() { return inputPeak; }
    LevelMeterFeed& outputMeter() { return outputPeak; }
    TunerAnalyser& tuner() { return tunerAnalyser; }

    // The window's size in percent and the tuner's A4 in hertz, as this
    // project has them (0: not chosen yet, the user's settings apply). Both
    // travel in the state. Any thread.
    double windowScale() const { return windowPercent.load(); }
    void setWindowScale(double percent);
    double tunerReference() const { return referenceHertz.load(); }
    void setTunerReference(double hertz);
    // The player's settings file (message thread; read on first use).
    UserSettings& userSettings();

    // The user's cabinet response (message thread). Loading a file reads,
    // checks and keeps it (trimmed to its playing length, at its own rate)
    // and selects "User IR"; it returns an empty string, or the reason the
    // file was refused, in which case nothing changed.
    juce::String loadCabinetFile(const juce::File& file);
    void setUserResponse(std::shared_ptr<const ImpulseResponse> response, const juce::String& name);
    std::shared_ptr<const ImpulseResponse> userResponse() const;
    juce::String userResponseName() const;
    // Incremented on the message thread with each new user response.
    std::uint32_t userResponseRevision() const { return userRevision.load(); }

private:
    enum class Section
    {
        drive,
        preamp,
        powerAmp
    };

    // A pedal ("TS" 0, "SD" 1), channel ("CH1".."CH4": 0..3) and tube ("6L6"
    // 0, "EL34" 1).
    struct Members
    {
        int drive = 0;
        int channel = 0;
        int tube = 0;
    };
    Members liveMembers() const;  // as the selection groups stand
    Members heardMembers() const; // as the running path's selected slots hold them
    static Members selectedMembers(const ChannelChain& chain);
    double levelTarget(Section section, int member) const;

    void processAudio(juce::AudioBuffer<float>& buffer, bool bypassNow);
    void processPiece(float* const* all, int n, int count);
    void pickUpChanges(bool atTick, bool pieceStart);
    bool ticksIdle() const;
    void followOversampling();
    void beginPath(OversamplingConfiguration* configuration, int factor, bool atOnce);
    void abandonIncoming();
    void finishPathTransition();
    void mixPaths(float* const* running, float* const* incoming, int channels, int count);
    static int pathLatency(const ProcessingPath& path);
    void followSection(Section section);
    void advanceGlides();
    void followTargets(ProcessingPath& path);
    void restartChain(ProcessingPath& path, ChannelChain& chain, bool fadeIn, const Members& members);
    void checkFaults(ProcessingPath& path);
    static bool isOn(const std::atomic<float>* value);
    CabinetWish cabinetWish() const;
    void prepareFinishing();
    void followFinishing(int offset);
    void runGate(const float* const* detector, int sources, int offset, int count);

    // Circuit builders for the selected pedal, channel and tube at the
    // glides' applied knob positions.
    void buildDrive(DriveStage& stage, int type, double rate, bool fromRest);
    void buildPreamp(PreampStage& stage, int channel, double rate, bool fromRest);
    void buildPowerAmp(PowerAmpStage& stage, int tube, double rate, bool fromRest);
    void readKnobTargets(const Members& members);
    void publishLevels();
    bool switchOn(int section) const;
    static bool chainInUse(const ProcessingPath& path, int set) { return set < path.chainsInUse; }
    // The processed host channels of a path: from `first`, `processed` of them
    // (the selected channel in the mono modes, whose result goes to every
    // channel; both in "Auto").
    struct Route
    {
        int first = 0;
        int processed = 1;
    };
    static Route routeFor(int mode, int channels);
    int wantedMode() const;
    void setLatency(int samples);
    void announceLatency();

    // Tells the host of a new delay from the message thread.
    struct LatencyAnnouncer : juce::Timer
    {
        explicit LatencyAnnouncer(VantoriaAudioProcessor& p) : owner(p) {}
        void timerCallback() override { owner.announceLatency(); }
        VantoriaAudioProcessor& owner;
    };

    ProcessingPath& activePath() { return paths[static_cast<size_t>(active)]; }
    const ProcessingPath& activePath() const { return paths[static_cast<size_t>(active)]; }
    ProcessingPath& incomingPath() { return paths[static_cast<size_t>(1 - active)]; }

    ParameterNames parameterNames;
    juce::AudioProcessorValueTreeState apvts;
    PresetLibrary presets{*this};

    FilterSpec filterSpec{2000.0, -125.0, -1000.0, true, 8};
    OversamplingDesigner designer{filterSpec};

    TriodeModel triodeModel;
    std::array<std::array<uint8_t, 28>, 4> preampChannelRecords{};
    PowerAmpDesign powerAmpDesign;
    std::array<ProcessingPath, 2> paths;
    PairForms pairForms; // the stereo chains' lanes forms between runs
    int active = 0;

    int32_t currentProgram = 0;
    SectionDirtyFlags dirty;
    KnobBank knobs;
    SelectionGroup driveGroup{2};
    SelectionGroup channelGroup{4};
    SelectionGroup tubeGroup{2};
    KnobGlide<2> driveGlide;    // Gain, Tone
    KnobGlide<5> preampGlide;   // Gain, Bass, Middle, Treble, Volume
    KnobGlide<3> powerAmpGlide; // Master, Presence, Depth

    const std::atomic<float>* oversamplingValue = nullptr;
    const std::atomic<float>* offlineOversamplingValue = nullptr;
    const std::atomic<float>* processingModeValue = nullptr;
    const std::atomic<float>* sdValue = nullptr;
    std::array<const std::atomic<float>*, 3> switchValues{};
    const std::atomic<float>* cabOnValue = nullptr;
    const std::atomic<float>* cabValue = nullptr;
    const std::atomic<float>* cabLowCutValue = nullptr;
    const std::atomic<float>* cabHighCutValue = nullptr;
    const std::atomic<float>* gateOnValue = nullptr;
    const std::atomic<float>* gateThresholdValue = nullptr;
    const std::atomic<float>* gateReleaseValue = nullptr;

    // The user's cabinet response: written on the message thread, read there
    // and by the designer's worker; the audio thread sees only the revision.
    mutable std::mutex userResponseLock;
    std::shared_ptr<const ImpulseResponse> userResponseData;
    juce::String userResponseFileName;
    std::atomic<std::uint32_t> userRevision{0};
    std::atomic<bool> stateRestored{false}; // the next tick switches the gate and cabinet at once

    ChainControls controls;

    // Audio-thread state.
    std::uint64_t hostRate = 44100;
    int maxPiece = maxPieceSamples;
    int tickLength = 32;  // host samples between control ticks (about 0.67 ms)
    int untilTick = 0;    // host samples left before the next tick
    int hostChannels = 2; // channels of the last block (1 or 2)
    int latencySamples = 0;
    bool incomingRunning = false; // a second path is warming up or fading in
    LinearRamp pathMix;           // weight of the incoming path (waits out its warm-up)
    FadeLengths hostFades;        // fade lengths at the host rate
    bool bypassed = false;
    LinearRamp
        bypassMix; // 1 = the delayed dry signal only; back from bypass it waits while the chains catch up
    std::atomic<bool> renderStarting{false};
    std::atomic<int> latencyToAnnounce{0};
    bool oldPathDelayed = false; // the running path is delayed to the incoming one's latency
    LinearRamp oldShift;         // the running path's extra delay, 0..1 of the difference, as it glides
    LinearRamp settleShift;      // after a takeover: the new path's extra delay, 1..0 of settleDelay
    int settleDelay = 0;
    bool fadeLanded = false;       // the incoming path's fade has ended (its delay glide has begun)
    int32_t spliceLength = 2205;   // host samples of a glide of the delay
    int32_t tunerMuteLength = 441; // host samples of the tuner mute's fade
    int32_t gateFadeLength = 882;  // host samples of "Gate On"'s fade
    float gateThreshold = -60.0f;  // the gate's settings as last given to it
    float gateRelease = 100.0f;
    LatencyDelay dryDelay;
    std::array<LatencyDelay, 2> pathDelays;           // each path's host-rate output, for aligned crossfades
    std::array<std::vector<float>, 2> incomingOutput; // host-rate output of the incoming path
    std::array<std::vector<float>, 2> dryOutput;      // the delayed dry signal of a piece

    // After the amp, at the host rate: the gate (its detector hears the
    // input after "Input", delayed like the dry signal so that it lines up
    // with the amp's output) and the cabinet.
    CabinetSection cabinet;
    NoiseGate gate;
    LinearRamp gateMix;          // 0 the gate is out, 1 its gain applies
    LinearRamp gateInputGain;    // "Input" as the detector applies it
    std::vector<float> gateGain; // per sample of a piece
    bool gateUsed = false;       // the piece's gains are not all 1

    std::atomic<bool> gateShut{false}; // published at the end of each run of the gate

    TailLength tail; // what the host keeps after the input stops
    void followTail();

    LevelMeterFeed inputPeak;
    LevelMeterFeed outputPeak;
    TunerAnalyser tunerAnalyser;
    LinearRamp tunerMute; // 1 while the tuner mutes the output
    std::atomic<double> windowPercent{0.0};
    std::atomic<double> referenceHertz{0.0};
    std::unique_ptr<UserSettings> settings;
    LatencyAnnouncer announcer{*this}; // last: stops before anything it reads goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VantoriaAudioProcessor)
};
