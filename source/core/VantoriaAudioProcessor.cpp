#include "VantoriaAudioProcessor.h"

#include "editor/VantoriaAudioProcessorEditor.h"
#include "models/Taper.h"

#include <algorithm>
#include <cmath>

namespace
{
// Every identifier whose changes the processor records; switches, oversampling
// and the processing mode are read through raw values instead.
juce::StringArray listenedIdentifiers(const ParameterNames& names)
{
    juce::StringArray ids;
    ids.addArray(names.ioNames);
    ids.addArray(names.driveTypeNames);
    ids.addArray(names.driveKnobIds);
    ids.addArray(names.preampChannelNames);
    ids.addArray(names.preampKnobIds);
    ids.addArray(names.powerAmpTypeNames);
    ids.addArray(names.powerAmpKnobIds);
    return ids;
}

inline int wholePart(const std::atomic<float>* value)
{
    return static_cast<int>(value->load(std::memory_order_relaxed));
}
} // namespace

VantoriaAudioProcessor::VantoriaAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, parameterNames.stateType, createParameterLayout()),
      preampStages{{PreampStage(triodeModel), PreampStage(triodeModel)}}
{
    // Preamp channel records: knob bytes 0..5 at 50, then the framework's bytes.
    for (size_t c = 0; c < preampChannelRecords.size(); ++c)
    {
        auto& r = preampChannelRecords[c];
        std::fill(r.begin(), r.begin() + 7, uint8_t{50});
        r[7] = c == 3 ? 4 : 0; // circuit variant of "CH4"
        std::fill(r.begin() + 8, r.begin() + 15, uint8_t{50});
        r[15] = c == 1 ? 1 : 0; // channel flag of "CH2"
    }

    for (const auto& id : listenedIdentifiers(parameterNames))
        apvts.addParameterListener(id, this);

    controls.driveOn = apvts.getRawParameterValue(parameterNames.sectionSwitchNames[0]);
    controls.preampOn = apvts.getRawParameterValue(parameterNames.sectionSwitchNames[1]);
    controls.powerAmpOn = apvts.getRawParameterValue(parameterNames.sectionSwitchNames[2]);
    sdValue = apvts.getRawParameterValue(parameterNames.driveTypeNames[1]);
    oversamplingValue = apvts.getRawParameterValue(parameterNames.oversamplingId);
    offlineOversamplingValue = apvts.getRawParameterValue(parameterNames.offlineOversamplingId);
    processingModeValue = apvts.getRawParameterValue(parameterNames.processingModeId);

    // Drive and power amp knob memory starts from the parameters' values.
    for (int i = 0; i < parameterNames.driveKnobIds.size(); ++i)
        knobs.drive[static_cast<size_t>(i)] =
            static_cast<uint8_t>(wholePart(apvts.getRawParameterValue(parameterNames.driveKnobIds[i])));
    for (int i = 0; i < parameterNames.powerAmpKnobIds.size(); ++i)
        knobs.powerAmp[static_cast<size_t>(i)] =
            static_cast<uint8_t>(wholePart(apvts.getRawParameterValue(parameterNames.powerAmpKnobIds[i])));
}

VantoriaAudioProcessor::~VantoriaAudioProcessor()
{
    for (const auto& id : listenedIdentifiers(parameterNames))
        apvts.removeParameterListener(id, this);
}

bool VantoriaAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

juce::AudioProcessorEditor* VantoriaAudioProcessor::createEditor()
{
    return new VantoriaAudioProcessorEditor(*this, apvts);
}

//==============================================================================
int VantoriaAudioProcessor::effectiveOversamplingFactor() const
{
    const int live = std::clamp(wholePart(oversamplingValue), 1, 16);
    if (isNonRealtime())
    {
        switch (wholePart(offlineOversamplingValue))
        {
        case 1:
            return 32;
        case 2:
            return 64;
        case 3:
            return 128;
        default:
            break;
        }
    }
    return live;
}

bool VantoriaAudioProcessor::configureOversampling(int factor, double sampleRate, int blockSize, bool force)
{
    int latency = latencySamples;
    const bool reconfigured = ::configureOversampling(filterSpec, upsampler, downsampler, factor, sampleRate,
                                                      blockSize, force, stageSampleRate, latency);
    if (latency != latencySamples)
    {
        latencySamples = latency;
        setLatencySamples(latency);
    }
    return reconfigured;
}

void VantoriaAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    stageSampleRate = sampleRate;
    configureOversampling(effectiveOversamplingFactor(), sampleRate, maximumExpectedSamplesPerBlock, true);
    for (auto& fault : stageSetFault)
        fault.store(false);
    runPendingUpdates(true);
}

void VantoriaAudioProcessor::runPendingUpdates(bool rebuildAll)
{
    if (rebuildAll)
        dirty.requestRebuildAll();
    updateDrive();
    updatePreamp();
    updatePowerAmp();
}

//==============================================================================
// Section updates: audio thread, block start. Each takes its flag in one atomic
// exchange, so a knob moved while it runs is picked up at the next block.

void VantoriaAudioProcessor::updateDrive()
{
    if (const int32_t flag = SectionDirtyFlags::take(dirty.drive); flag != SectionDirtyFlags::clean)
        configureDrive(flag == SectionDirtyFlags::rebuild, 0, 2);
}

void VantoriaAudioProcessor::updatePreamp()
{
    if (const int32_t flag = SectionDirtyFlags::take(dirty.preamp); flag != SectionDirtyFlags::clean)
        configurePreamp(flag == SectionDirtyFlags::rebuild, 0, 2);
}

void VantoriaAudioProcessor::updatePowerAmp()
{
    if (const int32_t flag = SectionDirtyFlags::take(dirty.powerAmp); flag != SectionDirtyFlags::clean)
        configurePowerAmp(flag == SectionDirtyFlags::rebuild, 0, 2);
}

// Brings one stage set back to its quiescent state with the current knobs,
// after it produced a non-finite sample. The other stage set plays on untouched.
void VantoriaAudioProcessor::rebuildStageSet(int set)
{
    configureDrive(true, set, set + 1);
    configurePreamp(true, set, set + 1);
    configurePowerAmp(true, set, set + 1);
}

// The selected pedal's knobs into driveLevel and the drive stages [first, last).
void VantoriaAudioProcessor::configureDrive(bool full, int first, int last)
{
    const int type = driveType.load();
    const auto byteOf = [&](int knob)
    { return knobs.drive[static_cast<size_t>(type * KnobBank::driveKnobs + knob)].load(); };
    const double gain = knobToUnit(byteOf(0));
    const double tone = knobToUnit(byteOf(1));
    controls.driveLevel.store(knobToUnit(byteOf(2)));
    for (int set = first; set < last; ++set)
        driveStages[static_cast<size_t>(set)].update(static_cast<DriveType>(type), gain, tone,
                                                     stageSampleRate, full);
}

// The selected channel's knobs into preampLevel and a setup of the preamp
// stages [first, last); a full rebuild also installs the channel's circuit.
void VantoriaAudioProcessor::configurePreamp(bool full, int first, int last)
{
    const int channel = preampChannel.load();

    // Snapshot the channel's knobs, then the applied copy the setup reads.
    auto& r = preampChannelRecords[static_cast<size_t>(channel)];
    for (int k = 0; k < KnobBank::preampKnobs; ++k)
        r[static_cast<size_t>(k)] =
            knobs.preamp[static_cast<size_t>(channel * KnobBank::preampKnobs + k)].load();
    std::copy(r.begin(), r.begin() + 4, r.begin() + 8);
    r[12] = channel < 2 ? r[4] : 0; // "CH3" and "CH4" have no Volume in circuit
    r[13] = 0;
    r[14] = 0;
    controls.preampLevel.store(applyTaper(taperAudio, knobToUnit(r[5])));

    for (int set = first; set < last; ++set)
    {
        auto& stage = preampStages[static_cast<size_t>(set)];
        if (full)
            stage.setup = preampSetupForChannel(channel);
        dispatchPreampSetup(r.data(), stageSampleRate, stage, full);
        stage.outputFactor = 1.0;
    }
}

// The selected tube type's knobs into the power amp stages [first, last).
void VantoriaAudioProcessor::configurePowerAmp(bool full, int first, int last)
{
    const int type = powerAmpType.load();
    powerAmpDesign.tubeTypeCode = type == 1 ? 1 : 4;
    const auto unitOf = [&](int knob)
    { return knobToUnit(knobs.powerAmp[static_cast<size_t>(type * KnobBank::powerAmpKnobs + knob)].load()); };
    const float master = unitOf(0);
    const float level = applyTaper(taperLevel, unitOf(1));
    const float presence = unitOf(2);
    const float depth = unitOf(3);
    for (int set = first; set < last; ++set)
    {
        auto& stage = powerAmpStages[static_cast<size_t>(set)];
        stage.loadDesign(powerAmpDesign);
        stage.update(master, presence, depth, stageSampleRate, full);
        stage.levelGain = level;
    }
}

//==============================================================================
void VantoriaAudioProcessor::processChain(float* samples, int count, int set)
{
    const size_t i = static_cast<size_t>(set);
    if (ChannelChain::process(controls, samples, count, {driveStages[i], preampStages[i], powerAmpStages[i]}))
        stageSetFault[i].store(true);
}

void VantoriaAudioProcessor::processChain(double* samples, int count, int set)
{
    const size_t i = static_cast<size_t>(set);
    if (ChannelChain::process(controls, samples, count, {driveStages[i], preampStages[i], powerAmpStages[i]}))
        stageSetFault[i].store(true);
}

void VantoriaAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = std::min(buffer.getNumChannels(), 2);
    const int len = buffer.getNumSamples();
    const int factor = effectiveOversamplingFactor();
    const double hostRate = std::trunc(getSampleRate());

    const bool reconfigured = configureOversampling(factor, hostRate, std::max(len, 0), false);
    runPendingUpdates(reconfigured);
    for (int set = 0; set < 2; ++set)
        if (stageSetFault[static_cast<size_t>(set)].exchange(false))
            rebuildStageSet(set);

    if (n < 1 || len < 1)
        return;

    // 0 "Mono - Left", 1 "Mono - Right", 2 "Auto". A mono bus has no right
    // channel: "Mono - Right" then processes the one channel there is.
    const int mode = std::clamp(wholePart(processingModeValue), 0, 2);
    const bool stereo = mode == 2;
    const int source = stereo ? 0 : std::min(mode, n - 1);
    float* const* channels = buffer.getArrayOfWritePointers();

    // The factor actually running: the requested one unless a redesign could not
    // allocate its buffers, in which case the chain stays at the host rate.
    if (oversamplingFactorInUse(upsampler, hostRate, stageSampleRate) == 1)
    {
        if (stereo)
            for (int c = 0; c < n; ++c)
                processChain(channels[c], len, c);
        else
            processChain(channels[source], len, 0);
    }
    else
    {
        float* const* hostChannels = stereo ? channels : channels + source;
        const int processed = stereo ? n : 1;
        double* const* oversampled = upsampleBlock(upsampler, hostChannels, len, processed);
        const int oversampledLength = static_cast<int>(upsampler.outputBlockSize);
        for (int c = 0; c < processed; ++c)
            processChain(oversampled[c], oversampledLength, c);
        downsampleBlock(downsampler, oversampled, oversampledLength, hostChannels, len, processed);
    }

    if (!stereo)
        for (int c = 0; c < n; ++c)
            if (c != source)
                buffer.copyFrom(c, 0, buffer, source, 0, len);
}

//==============================================================================
void VantoriaAudioProcessor::parameterChanged(const juce::String& id, float v)
{
    const auto& names = parameterNames;
    if (id == names.ioNames[0])
    {
        controls.inputGain.store(std::pow(10.0f, v / 20.0f));
        return;
    }
    if (id == names.ioNames[1])
    {
        controls.outputGain.store(std::pow(10.0f, v / 20.0f));
        return;
    }

    // Selections act only when a member is switched on; the group's exclusivity
    // is the editor's business, and the most recent member switched on wins.
    if (const int t = names.driveTypeNames.indexOf(id); t >= 0)
    {
        if (v > 0.0f)
        {
            driveType.store(static_cast<uint8_t>(t));
            dirty.drive.store(SectionDirtyFlags::rebuild);
        }
        return;
    }
    if (const int k = names.driveKnobIds.indexOf(id); k >= 0)
    {
        const auto byte = static_cast<uint8_t>(v);
        knobs.drive[static_cast<size_t>(k)].store(byte);
        if (k % 3 == 2)
        {
            // Level acts at once through driveLevel, without a circuit update.
            if (k / 3 == driveType.load())
                controls.driveLevel.store(knobToUnit(byte));
        }
        else
            SectionDirtyFlags::raiseToRefresh(dirty.drive);
        return;
    }
    if (const int c = names.preampChannelNames.indexOf(id); c >= 0)
    {
        if (v > 0.0f)
        {
            preampChannel.store(static_cast<uint8_t>(c));
            dirty.preamp.store(SectionDirtyFlags::rebuild);
        }
        return;
    }
    if (const int k = names.preampKnobIds.indexOf(id); k >= 0)
    {
        const auto byte = static_cast<uint8_t>(v);
        knobs.preamp[static_cast<size_t>(k)].store(byte);
        if (k % 6 == 5)
        {
            if (k / 6 == preampChannel.load())
                controls.preampLevel.store(applyTaper(taperAudio, knobToUnit(byte)));
        }
        else
            SectionDirtyFlags::raiseToRefresh(dirty.preamp);
        return;
    }
    if (const int p = names.powerAmpTypeNames.indexOf(id); p >= 0)
    {
        if (v > 0.0f)
        {
            powerAmpType.store(static_cast<uint8_t>(p));
            dirty.powerAmp.store(SectionDirtyFlags::rebuild);
        }
        return;
    }
    if (const int k = names.powerAmpKnobIds.indexOf(id); k >= 0)
    {
        knobs.powerAmp[static_cast<size_t>(k)].store(static_cast<uint8_t>(v));
        SectionDirtyFlags::raiseToRefresh(dirty.powerAmp);
    }
}

//==============================================================================
void VantoriaAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void VantoriaAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml != nullptr && xml->hasTagName(apvts.state.getType()))
        apvts.replaceState(juce::ValueTree::fromXml(*xml));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantoriaAudioProcessor();
}
