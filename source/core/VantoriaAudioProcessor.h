#pragma once

#include "LatencyAnnouncer.h"
#include "LevelMeterFeed.h"
#include "ParameterNames.h"
#include "PresetLibrary.h"
#include "SelectionGroup.h"
#include "TailLength.h"
#include "TunerAnalyser.h"
#include "UserSettings.h"
#include "routing/OtherInputDetector.h"

#include "engine/AmpEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

// The plug-in a host creates: an adapter between the host and the amp's
// engine (AmpEngine, which plays everything). It holds the parameter tree,
// reads the parameters' values into the engine's control snapshot at each of
// the engine's control ticks (lock-free: the tree's atomics), keeps which
// member of each selection group plays (the one listener, on the eight
// selection switches: what plays depends on the order they were switched
// in), the state codec, the presets, the host's latency announcement (from
// the message thread) and the window's feeds (meters, tuner).
class VantoriaAudioProcessor : public juce::AudioProcessor,
                               public juce::AudioProcessorValueTreeState::Listener,
                               private ControlSource,
                               private EngineTaps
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
    static constexpr int maxPieceSamples = AmpEngine::maxPieceSamples;
    // The highest live "Oversampling" factor; above it only offline renders.
    static constexpr int maximumLiveFactor = AmpEngine::maximumLiveFactor;

    // Read-only views for tests, tools and the editor.
    // The controls as the parameters and selections stand now (any thread).
    ControlSnapshot controlSnapshot() const;
    const AmpEngine& engine() const { return amp; }
    // Everything plays what the parameters ask for now: no selection, knob
    // glide, handover or change of path waiting.
    bool isSettled() const { return amp.settled(controlSnapshot()); }
    uint8_t selectedDriveType() const { return static_cast<uint8_t>(driveGroup.playing()); }
    uint8_t selectedPreampChannel() const { return static_cast<uint8_t>(channelGroup.playing()); }
    uint8_t selectedPowerAmpType() const { return static_cast<uint8_t>(tubeGroup.playing()); }
    double getStageSampleRate() const { return amp.stageSampleRate(); }
    int oversamplingFactorInUse() const { return amp.factorInUse(); }
    bool isChangingOversampling() const { return amp.isChangingPath(); }
    // The delay the output has now, in host samples (audio thread's view; the
    // host is told from the message thread).
    int latencyInUse() const { return amp.latencyInUse(); }
    const ChannelChain& channelChain(int set) const { return amp.channelChain(set); }
    const CabinetSection& cabinetSection() const { return amp.cabinetSection(); }
    // The gate is on and shut (the window's light); any thread.
    bool gateClosed() const { return amp.gateClosed(); }

    // What the window's meters and tuner read: the input after "Input" (what
    // the amp sees) and the output, as peaks handed over lock-free; the tuner
    // of the processed input.
    LevelMeterFeed& inputMeter() { return inputPeak; }
    LevelMeterFeed& outputMeter() { return outputPeak; }
    TunerAnalyser& tuner() { return tunerAnalyser; }
    // Whether the guitar seems to be on the input a mono mode leaves unused.
    const OtherInputDetector& otherInput() const { return otherInputDetector; }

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
    // ControlSource: the snapshot at a control tick (audio thread).
    void readControls(ControlSnapshot& snapshot) noexcept override;
    void fillControls(ControlSnapshot& snapshot) const noexcept;
    // EngineTaps: the meters' and tuner's feeds.
    void input(const float* samples, int count, float peakAfterInput) noexcept override;
    void output(float peak) noexcept override;
    void processAudio(juce::AudioBuffer<float>& buffer, bool bypass);
    void announceLatency();
    void followTail();

    // Held from the end of the destructor's body until every member is gone
    // (first member: destroyed last); see the destructor.
    std::unique_ptr<juce::MessageManagerLock> teardownLock;
    ParameterNames parameterNames;
    juce::AudioProcessorValueTreeState apvts;
    PresetLibrary presets{*this};
    AmpEngine amp;

    int32_t currentProgram = 0;
    SelectionGroup driveGroup{2};
    SelectionGroup channelGroup{4};
    SelectionGroup tubeGroup{2};

    // The parameters' values as the tree keeps them (read lock-free).
    using Value = const std::atomic<float>*;
    std::array<Value, 2> ioValues{};
    std::array<Value, 3> switchValues{};
    std::array<Value, 6> driveKnobValues{};
    std::array<Value, 24> preampKnobValues{};
    std::array<Value, 8> powerAmpKnobValues{};
    Value oversamplingValue = nullptr;
    Value offlineOversamplingValue = nullptr;
    Value processingModeValue = nullptr;
    Value cabOnValue = nullptr;
    Value cabValue = nullptr;
    Value cabLowCutValue = nullptr;
    Value cabHighCutValue = nullptr;
    Value gateOnValue = nullptr;
    Value gateThresholdValue = nullptr;
    Value gateReleaseValue = nullptr;
    Value micPlacementValue = nullptr;
    std::array<Value, 4> micValues{}; // position, distance, angle, microphone
    // "Input" and "Output" as linear gains, recomputed when their dB move (audio thread).
    std::array<float, 2> gainDb{0.0f, 0.0f};
    std::array<float, 2> gainLinear{1.0f, 1.0f};

    // The user's cabinet response: written on the message thread, read there
    // and by the designer's worker; the audio thread sees only the revision.
    mutable std::mutex userResponseLock;
    std::shared_ptr<const ImpulseResponse> userResponseData;
    juce::String userResponseFileName;
    std::atomic<std::uint32_t> userRevision{0};
    std::atomic<bool> stateRestored{false}; // the next tick switches the gate and cabinet at once
    std::atomic<bool> renderStarting{false};

    TailLength tail; // what the host keeps after the input stops
    OtherInputDetector otherInputDetector;

    LevelMeterFeed inputPeak;
    LevelMeterFeed outputPeak;
    TunerAnalyser tunerAnalyser;
    std::atomic<double> windowPercent{0.0};
    std::atomic<double> referenceHertz{0.0};
    std::unique_ptr<UserSettings> settings;
    struct ReleaseAnnouncer
    {
        void operator()(LatencyAnnouncer* a) const { LatencyAnnouncer::release(a); }
    };
    std::unique_ptr<LatencyAnnouncer, ReleaseAnnouncer> announcer; // last: goes before anything it reads

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VantoriaAudioProcessor)
};
