#pragma once

#include "ChannelChain.h"
#include "KnobBank.h"
#include "ParameterNames.h"
#include "SectionDirtyFlags.h"

#include "models/DriveStage.h"
#include "models/PowerAmpStage.h"
#include "models/PreampStage.h"
#include "models/TriodeModel.h"
#include "oversampling/OversamplingController.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The audio processor a host creates: parameters, two stage sets of circuit
// state (one per processed channel), the oversampler, and the block callback
// that brings the circuits up to date and routes the channels through the
// channel chain. Everything the audio thread touches exists from construction;
// only an oversampling reconfiguration allocates afterwards.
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
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    double getTailLengthSeconds() const override { return 0.0; }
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

    // The oversampling factor in use: the live "Oversampling" value, or 32/64/128
    // from "Oversampling Offline" while the host renders offline.
    int effectiveOversamplingFactor() const;

    // Returns whether the stage rate or factor changed (all sections must then be rebuilt).
    bool configureOversampling(int factor, double sampleRate, int blockSize, bool force);

    juce::AudioProcessorValueTreeState& getValueTreeState() { return apvts; }

    // Read-only views for tests, tools and the editor.
    const ChainControls& chainControls() const { return controls; }
    const SectionDirtyFlags& dirtyFlags() const { return dirty; }
    const KnobBank& knobBank() const { return knobs; }
    uint8_t selectedDriveType() const { return driveType.load(); }
    uint8_t selectedPreampChannel() const { return preampChannel.load(); }
    uint8_t selectedPowerAmpType() const { return powerAmpType.load(); }
    double getStageSampleRate() const { return stageSampleRate; }
    const std::array<uint8_t, 28>& preampChannelRecord(int channel) const
    {
        return preampChannelRecords[static_cast<size_t>(channel)];
    }
    const DriveStage& driveStage(int set) const { return driveStages[static_cast<size_t>(set)]; }
    const PreampStage& preampStage(int set) const { return preampStages[static_cast<size_t>(set)]; }
    const PowerAmpStage& powerAmpStage(int set) const { return powerAmpStages[static_cast<size_t>(set)]; }
    const std::atomic<float>* sdParameterValue() const { return sdValue; }

private:
    void updateDrive();
    void updatePreamp();
    void updatePowerAmp();
    void runPendingUpdates(bool rebuildAll);
    void rebuildStageSet(int set);
    void configureDrive(bool full, int first, int last);
    void configurePreamp(bool full, int first, int last);
    void configurePowerAmp(bool full, int first, int last);
    void processChain(float* samples, int count, int set);
    void processChain(double* samples, int count, int set);

    ParameterNames parameterNames;
    juce::AudioProcessorValueTreeState apvts;

    FilterSpec filterSpec{2000.0, -125.0, -1000.0, true, 8};
    PolyphaseResampler upsampler;
    PolyphaseResampler downsampler;
    int latencySamples = 0;

    std::array<DriveStage, 2> driveStages;
    TriodeModel triodeModel;
    std::array<std::array<uint8_t, 28>, 4> preampChannelRecords{};
    std::array<PreampStage, 2> preampStages;
    PowerAmpDesign powerAmpDesign;
    std::array<PowerAmpStage, 2> powerAmpStages;

    int32_t currentProgram = 0;
    SectionDirtyFlags dirty;
    KnobBank knobs;
    std::atomic<uint8_t> driveType{0};
    std::atomic<uint8_t> preampChannel{0};
    std::atomic<uint8_t> powerAmpType{0};

    const std::atomic<float>* oversamplingValue = nullptr;
    const std::atomic<float>* offlineOversamplingValue = nullptr;
    const std::atomic<float>* processingModeValue = nullptr;
    const std::atomic<float>* sdValue = nullptr;

    ChainControls controls;
    double stageSampleRate = 44100.0;

    // Set by the chain when a stage set produced a non-finite sample; that set
    // is rebuilt from its quiescent state at the next block start.
    std::array<std::atomic<bool>, 2> stageSetFault{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VantoriaAudioProcessor)
};
