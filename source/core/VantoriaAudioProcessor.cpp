#include "VantoriaAudioProcessor.h"

#include "BusNames.h"
#include "ImpulseResponseFile.h"
#include "StateCompletion.h"

#include "cabinet/ResponseShaping.h"
#include "editor/VantoriaAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// State properties beside the parameters.
const juce::Identifier windowScaleKey{"windowScale"};
const juce::Identifier tunerReferenceKey{"tunerReference"};

inline bool isOn(const std::atomic<float>* value)
{
    return value->load(std::memory_order_relaxed) >= 0.5f;
}

// A value as its parameter holds it; one that is not a number (a host may
// send one) plays as `otherwise`, so the snapshot compares equal from tick
// to tick and nothing is designed again while it stays.
inline float numberOr(const std::atomic<float>* value, float otherwise)
{
    const float v = value->load(std::memory_order_relaxed);
    return std::isnan(v) ? otherwise : v;
}

// A choice's step. A host's NaN reaches the value unrounded (the range
// passes it on), and converting NaN to an integer is undefined: it plays as
// the first step.
inline int wholePart(const std::atomic<float>* value)
{
    return static_cast<int>(std::clamp(numberOr(value, 0.0f), -1.0e6f, 1.0e6f));
}

// A knob's whole percent, as its parameter holds it (NaN: 0, as above).
inline std::uint8_t percent(const std::atomic<float>* value)
{
    return static_cast<std::uint8_t>(std::clamp(numberOr(value, 0.0f), 0.0f, 255.0f));
}

// The selection switches: the only parameters listened to, because which
// member plays depends on the order in which they were switched.
juce::StringArray selectionIdentifiers(const ParameterNames& names)
{
    juce::StringArray ids;
    ids.addArray(names.driveTypeNames);
    ids.addArray(names.preampChannelNames);
    ids.addArray(names.powerAmpTypeNames);
    return ids;
}
} // namespace

VantoriaAudioProcessor::VantoriaAudioProcessor()
    : juce::AudioProcessor(
          BusesProperties()
              .withInput(busNamesOfThisFormat().input, juce::AudioChannelSet::stereo(), true)
              .withOutput(busNamesOfThisFormat().output, juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, parameterNames.stateType, createParameterLayout())
{
    const auto value = [this](const juce::String& id) { return apvts.getRawParameterValue(id); };
    const auto bind = [&](auto& values, const juce::StringArray& ids)
    {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = value(ids[static_cast<int>(i)]);
    };
    bind(ioValues, parameterNames.ioNames);
    bind(switchValues, parameterNames.sectionSwitchNames);
    bind(driveKnobValues, parameterNames.driveKnobIds);
    bind(preampKnobValues, parameterNames.preampKnobIds);
    bind(powerAmpKnobValues, parameterNames.powerAmpKnobIds);
    oversamplingValue = value(parameterNames.oversamplingId);
    offlineOversamplingValue = value(parameterNames.offlineOversamplingId);
    processingModeValue = value(parameterNames.processingModeId);
    cabOnValue = value(parameterNames.cabOnId);
    cabValue = value(parameterNames.cabId);
    cabLowCutValue = value(parameterNames.cabLowCutId);
    cabHighCutValue = value(parameterNames.cabHighCutId);
    gateOnValue = value(parameterNames.gateOnId);
    gateThresholdValue = value(parameterNames.gateThresholdId);
    gateReleaseValue = value(parameterNames.gateReleaseId);
    micPlacementValue = value(parameterNames.micPlacementId);
    bind(micValues, parameterNames.micKnobIds());
    for (const auto& id : selectionIdentifiers(parameterNames))
        apvts.addParameterListener(id, this);

    // Safe to run before the host prepares: the amp starts at 44.1 kHz.
    amp.setTaps(this);
    amp.prepare(44100.0, 2, maxPieceSamples, *this);
    followTail();
    announcer.reset(LatencyAnnouncer::start([this] { announceLatency(); }));
}

VantoriaAudioProcessor::~VantoriaAudioProcessor()
{
    announcer.reset(); // waits for an announcement under way
    for (const auto& id : selectionIdentifiers(parameterNames))
        apvts.removeParameterListener(id, this);

    // The framework's plug-in wrappers run a message thread of their own, and
    // the parameter tree's timer there writes the parameters into the tree
    // (10 to 50 times a second) from the tables this teardown frees. LV2 hosts
    // destroy the plug-in on a thread of their own, and the framework's LV2
    // wrapper, unlike its VST2 one, does not hold the message thread
    // meanwhile: hold it until the members are gone. Only there: a VST3 host
    // tears down on its message thread, and a command-line tool's or a test's
    // message loop may not be running (a render thread would wait for ever).
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (wrapperType == wrapperType_LV2 && mm != nullptr && !mm->isThisTheMessageThread())
        teardownLock = std::make_unique<juce::MessageManagerLock>();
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
// The controls, read from the parameters' atomics and the selection groups.

void VantoriaAudioProcessor::fillControls(ControlSnapshot& s) const noexcept
{
    s.drive = {driveGroup.playing(), switchValues[0]->load(std::memory_order_relaxed) != 0.0f};
    s.preamp = {channelGroup.playing(), switchValues[1]->load(std::memory_order_relaxed) != 0.0f};
    s.powerAmp = {tubeGroup.playing(), switchValues[2]->load(std::memory_order_relaxed) != 0.0f};
    for (size_t t = 0; t < s.driveKnobs.size(); ++t)
    {
        const auto* k = &driveKnobValues[t * 3];
        s.driveKnobs[t] = {percent(k[0]), percent(k[1]), percent(k[2])};
    }
    for (size_t c = 0; c < s.preampKnobs.size(); ++c)
    {
        const auto* k = &preampKnobValues[c * 6];
        s.preampKnobs[c] = {percent(k[0]), percent(k[1]), percent(k[2]),
                            percent(k[3]), percent(k[4]), percent(k[5])};
    }
    for (size_t t = 0; t < s.powerAmpKnobs.size(); ++t)
    {
        const auto* k = &powerAmpKnobValues[t * 4];
        s.powerAmpKnobs[t] = {percent(k[0]), percent(k[1]), percent(k[2]), percent(k[3])};
    }
    s.oversampling = wholePart(oversamplingValue);
    const int offlineChoice = wholePart(offlineOversamplingValue);
    s.offlineFactor = offlineChoice >= 1 && offlineChoice <= 3 ? 16 << offlineChoice : 0;
    s.offline = isNonRealtime();
    s.mode = std::clamp(wholePart(processingModeValue), 0, 2);
    s.cabinet.on = isOn(cabOnValue);
    s.cabinet.source = std::clamp(wholePart(cabValue), 0, parameterNames.userCabChoice());
    s.cabinet.lowCutHz = numberOr(cabLowCutValue, static_cast<float>(cabinetLowCutOffHz));
    s.cabinet.highCutHz = numberOr(cabHighCutValue, static_cast<float>(cabinetHighCutOffHz));
    s.cabinet.userRevision = userRevision.load(std::memory_order_acquire);
    s.cabinet.customMic = wholePart(micPlacementValue) == 1;
    s.cabinet.micPositionPercent = numberOr(micValues[0], 0.0f);
    s.cabinet.micDistancePercent = numberOr(micValues[1], 0.0f);
    s.cabinet.micAnglePercent = numberOr(micValues[2], 0.0f);
    s.cabinet.microphone = std::clamp(wholePart(micValues[3]), 0, parameterNames.micChoices.size() - 1);
    s.gate.on = isOn(gateOnValue);
    s.gate.thresholdDb = gateThresholdValue->load(std::memory_order_relaxed);
    s.gate.releaseMs = gateReleaseValue->load(std::memory_order_relaxed);
    s.mute = tunerAnalyser.mutesOutput();
}

ControlSnapshot VantoriaAudioProcessor::controlSnapshot() const
{
    ControlSnapshot s;
    fillControls(s);
    s.inputGain = std::pow(10.0f, ioValues[0]->load() / 20.0f);
    s.outputGain = std::pow(10.0f, ioValues[1]->load() / 20.0f);
    return s;
}

void VantoriaAudioProcessor::readControls(ControlSnapshot& s) noexcept
{
    fillControls(s);
    // Decibels to gains only when they move (a power per tick saved).
    for (size_t i = 0; i < 2; ++i)
        if (const float db = ioValues[i]->load(std::memory_order_relaxed); db != gainDb[i])
            gainLinear[i] = std::pow(10.0f, (gainDb[i] = db) / 20.0f);
    s.inputGain = gainLinear[0];
    s.outputGain = gainLinear[1];
    s.renderStarting = renderStarting.exchange(false, std::memory_order_acq_rel);
    s.restored = stateRestored.exchange(false, std::memory_order_acq_rel);
}

void VantoriaAudioProcessor::input(const float* samples, int count, float peakAfterInput) noexcept
{
    inputPeak.offer(peakAfterInput);
    tunerAnalyser.push(samples, count);
}

void VantoriaAudioProcessor::output(float peak) noexcept
{
    outputPeak.offer(peak);
}

int VantoriaAudioProcessor::effectiveOversamplingFactor() const
{
    return amp.wantedFactor(controlSnapshot());
}

const char* VantoriaAudioProcessor::oversamplingProblem(double rate) const
{
    return amp.oversamplingProblem(rate);
}

void VantoriaAudioProcessor::setNonRealtime(bool isNonRealtime) noexcept
{
    // Some wrappers call this before every block; only the start of a render
    // counts. The flag follows the offline state, so a tick in between never
    // sees it while the state still says realtime.
    const bool starting = isNonRealtime && !juce::AudioProcessor::isNonRealtime();
    juce::AudioProcessor::setNonRealtime(isNonRealtime);
    if (starting)
        renderStarting.store(true);
}

// Tells the host the delay the engine has set (the announcer's lock held).
void VantoriaAudioProcessor::announceLatency()
{
    const int samples = amp.latencyToAnnounce();
    if (samples != getLatencySamples())
        setLatencySamples(samples);
}

void VantoriaAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    tunerAnalyser.prepare(std::max(1.0, std::trunc(sampleRate)));
    renderStarting.store(false);
    amp.prepare(sampleRate, getTotalNumOutputChannels(), maximumExpectedSamplesPerBlock, *this);
    followTail();
    otherInputDetector.prepare(amp.hostSampleRate());
    // Prepare is not the audio thread: the host hears of the delay at once.
    if (announcer != nullptr)
        announcer->announceNow();
}

void VantoriaAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio(buffer, false);
}

void VantoriaAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio(buffer, true);
}

void VantoriaAudioProcessor::processAudio(juce::AudioBuffer<float>& buffer, bool bypass)
{
    juce::ScopedNoDenormals noDenormals;
    // The inputs as the host gave them: is the guitar on the one a mono mode leaves out?
    const int mode = static_cast<int>(processingModeValue->load(std::memory_order_relaxed));
    if (buffer.getNumChannels() >= 2 && (mode == 0 || mode == 1))
        otherInputDetector.process(buffer.getReadPointer(mode), buffer.getReadPointer(1 - mode),
                                   buffer.getNumSamples(), 1 - mode);
    else
        otherInputDetector.reset();
    amp.process(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), bypass,
                *this);
    followTail();
}

// The cabinet that plays and the delay, as the host's tail (audio thread and prepare).
void VantoriaAudioProcessor::followTail()
{
    const CabinetSection& cabinet = amp.cabinetSection();
    const auto* design = cabinet.isOn() ? cabinet.playingDesign() : nullptr;
    tail.follow(design != nullptr ? design->length : 0, amp.latencyInUse(), amp.hostSampleRate());
}

//==============================================================================
// Selections: the member most recently switched on among those still on
// plays (see SelectionGroup). Any thread; the engine hands over at its ticks.
void VantoriaAudioProcessor::parameterChanged(const juce::String& id, float v)
{
    const auto& names = parameterNames;
    const auto follow = [&](SelectionGroup& group, const juce::StringArray& ids)
    {
        const int member = ids.indexOf(id);
        if (member < 0)
            return false;
        group.memberChanged(
            member, v > 0.0f,
            [&](int i)
            { return apvts.getRawParameterValue(ids[i])->load(std::memory_order_relaxed) != 0.0f; });
        return true;
    };
    if (!follow(driveGroup, names.driveTypeNames) && !follow(channelGroup, names.preampChannelNames))
        follow(tubeGroup, names.powerAmpTypeNames);
}

//==============================================================================
// The state is the parameter tree, plus which member of each selection group
// plays and in what order the lit members were switched on: with two members
// lit, the parameters alone cannot tell which one plays.
void VantoriaAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    juce::StringArray order;
    const auto addGroup = [&](const SelectionGroup& group, const juce::StringArray& ids)
    {
        std::array<int, SelectionGroup::maxMembers> lit{};
        const int n = group.recencyOrder(lit, [&](int i)
                                         { return apvts.getRawParameterValue(ids[i])->load() != 0.0f; });
        order.add(ids[group.playing()]);
        for (int k = 0; k < n; ++k)
            if (lit[static_cast<size_t>(k)] != group.playing())
                order.add(ids[lit[static_cast<size_t>(k)]]);
    };
    addGroup(driveGroup, parameterNames.driveTypeNames);
    addGroup(channelGroup, parameterNames.preampChannelNames);
    addGroup(tubeGroup, parameterNames.powerAmpTypeNames);
    state.setProperty(parameterNames.selectionOrder, order.joinIntoString(" "), nullptr);
    state.setProperty(parameterNames.micMoves, true, nullptr);
    // The window's size and the tuner's reference, once chosen for this project.
    const auto keep = [&state](const juce::Identifier& key, double value)
    {
        if (value > 0.0)
            state.setProperty(key, value, nullptr);
        else
            state.removeProperty(key, nullptr);
    };
    keep(windowScaleKey, windowScale());
    keep(tunerReferenceKey, tunerReference());
    presets.writeToState(state);
    if (const auto response = userResponse())
        state.appendChild(
            ImpulseResponseFile::toState(parameterNames.userResponseType, *response, userResponseName()),
            nullptr);
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void VantoriaAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(apvts.state.getType()))
        return;
    auto tree = juce::ValueTree::fromXml(*xml);

    // The user's cabinet response travels in the state; a state without one
    // has none.
    const auto saved = tree.getChildWithName(parameterNames.userResponseType);
    ImpulseResponse response;
    juce::String responseName;
    const auto current = userResponse();
    if (saved.isValid() && ImpulseResponseFile::fromState(saved, response, responseName))
    {
        const bool same = current != nullptr && current->sampleRate == response.sampleRate &&
                          current->channels == response.channels && userResponseName() == responseName;
        if (!same)
            setUserResponse(std::make_shared<const ImpulseResponse>(std::move(response)), responseName);
    }
    else if (current != nullptr)
        setUserResponse(nullptr, {});
    tree.removeChild(saved, nullptr);

    // Whatever this instance played before, the state plays as it was saved.
    completeSavedState(tree, apvts);
    apvts.replaceState(tree);

    // Window size and tuner reference, when the state has them and they are
    // in range; otherwise what this instance has stays.
    if (const double scale = tree.getProperty(windowScaleKey, 0.0);
        scale >= UserSettings::smallestScale && scale <= UserSettings::largestScale)
        setWindowScale(scale);
    if (const double hertz = tree.getProperty(tunerReferenceKey, 0.0);
        hertz >= NoteName::lowestReference && hertz <= NoteName::highestReference)
        setTunerReference(hertz);

    // Which members play, as saved (a state without the order keeps what the
    // parameters alone imply).
    juce::StringArray order;
    order.addTokens(tree.getProperty(parameterNames.selectionOrder).toString(), " ", "");
    const auto restoreGroup = [&](SelectionGroup& group, const juce::StringArray& ids)
    {
        std::array<int, SelectionGroup::maxMembers> members{};
        int n = 0;
        for (const auto& token : order)
            if (const int i = ids.indexOf(token); i >= 0 && n < SelectionGroup::maxMembers)
                members[static_cast<size_t>(n++)] = i;
        group.restoreOrder(members, n);
    };
    restoreGroup(driveGroup, parameterNames.driveTypeNames);
    restoreGroup(channelGroup, parameterNames.preampChannelNames);
    restoreGroup(tubeGroup, parameterNames.powerAmpTypeNames);
    presets.readFromState(tree);
    stateRestored.store(true, std::memory_order_release);
}

void VantoriaAudioProcessor::setWindowScale(double percent)
{
    windowPercent.store(std::clamp(percent, UserSettings::smallestScale, UserSettings::largestScale));
}

void VantoriaAudioProcessor::setTunerReference(double hertz)
{
    const double a4 = std::clamp(hertz, NoteName::lowestReference, NoteName::highestReference);
    referenceHertz.store(a4);
    tunerAnalyser.setReference(a4);
}

UserSettings& VantoriaAudioProcessor::userSettings()
{
    if (settings == nullptr)
        settings = std::make_unique<UserSettings>();
    return *settings;
}

//==============================================================================
juce::String VantoriaAudioProcessor::loadCabinetFile(const juce::File& file)
{
    ImpulseResponse response;
    if (const auto error = ImpulseResponseFile::read(file, response); error.isNotEmpty())
        return error;
    // Kept at its own rate (the designer resamples it for each host rate),
    // without its silent tail and at most as long as the cabinet plays.
    trimTrailingSilence(response);
    capLength(response, maximumCabinetSeconds);
    // Normalising a response that passes next to nothing of a guitar's range
    // would raise it by a huge gain (and its noise with it).
    if (responseLoudnessDb(response) < -80.0)
        return "it passes almost nothing between 80 Hz and 5 kHz (not a cabinet response)";
    setUserResponse(std::make_shared<const ImpulseResponse>(std::move(response)), file.getFileName());
    if (auto* choice = apvts.getParameter(parameterNames.cabId))
    {
        choice->beginChangeGesture();
        choice->setValueNotifyingHost(
            choice->convertTo0to1(static_cast<float>(parameterNames.userCabChoice())));
        choice->endChangeGesture();
    }
    return {};
}

void VantoriaAudioProcessor::setUserResponse(std::shared_ptr<const ImpulseResponse> response,
                                             const juce::String& name)
{
    // One writer at a time from end to end (a host restoring a state while
    // the window loads a file): the revision the audio thread sees always
    // names the response the designer has.
    const std::lock_guard<std::mutex> guard(userResponseLock);
    userResponseData = response;
    userResponseFileName = response != nullptr ? name : juce::String();
    const std::uint32_t revision = userRevision.load() + 1;
    amp.cabinetDesigner().setUserResponse(std::move(response), revision);
    userRevision.store(revision, std::memory_order_release);
}

std::shared_ptr<const ImpulseResponse> VantoriaAudioProcessor::userResponse() const
{
    const std::lock_guard<std::mutex> guard(userResponseLock);
    return userResponseData;
}

juce::String VantoriaAudioProcessor::userResponseName() const
{
    const std::lock_guard<std::mutex> guard(userResponseLock);
    return userResponseFileName;
}

// What hosts and the Standalone create: a new instance plays the factory
// tone (a bare processor, for tests and tools, keeps the parameters'
// defaults). A host restoring a project or preset afterwards replaces every
// parameter (see completeSavedState).
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new VantoriaAudioProcessor();
    processor->presetLibrary().loadNewInstancePreset();
    return processor;
}
