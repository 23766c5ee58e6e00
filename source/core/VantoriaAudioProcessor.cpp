#include "VantoriaAudioProcessor.h"

#include "BusNames.h"
#include "ImpulseResponseFile.h"
#include "StateCompletion.h"

#include "cabinet/ResponseShaping.h"
#include "editor/VantoriaAudioProcessorEditor.h"
#include "models/KernelSet.h"
#include "models/Taper.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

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

// Gains and levels glide over 20 ms; a new circuit runs unheard for 40 ms so
// its start from the quiescent point (coupling capacitors charging to the
// signal) is over before it is heard, then crossfades in over 15 ms. Bypass
// crossfades over 10 ms.
FadeLengths fadesAt(double rate)
{
    const auto samples = [rate](double seconds) { return static_cast<int32_t>(std::lround(seconds * rate)); };
    return {samples(0.020), samples(0.015), samples(0.040)};
}
constexpr double bypassFadeSeconds = 0.010;
// A change of the output's delay (a new path's latency) glides: the signal is
// read at a delay moving in a straight line, a pitch bend of delay change /
// glide time (a 20-sample change at 48 kHz over 50 ms: 0.8 %, 14 cents),
// where a jump would click and a crossfade of the two delays would cancel the
// frequencies they put out of phase. 50 ms after a takeover; a longer delay
// glides during the new path's 40 ms warm-up.
constexpr double spliceSeconds = 0.050;
// The tuner's mute fades the output over 10 ms, so opening it does not click.
constexpr double tunerMuteSeconds = 0.010;

// State properties beside the parameters.
const juce::Identifier windowScaleKey{"windowScale"};
const juce::Identifier tunerReferenceKey{"tunerReference"};

// Host samples are bounded here (+36 dBFS) before they reach a circuit.
constexpr float inputLimit = 64.0f;

// Control ticks every ~0.67 ms of host time; a knob's circuit follows it by at
// most 1 % of its travel per tick (a full turn in about 67 ms).
constexpr double tickSeconds = 1.0 / 1500.0;
constexpr double glideStepPerTick = 0.01;

// A preamp knob byte as the channel circuits take it (formed in double).
inline double preampPosition(uint8_t byte)
{
    return std::clamp(byte * 0.01, 0.001, 0.999);
}
} // namespace

VantoriaAudioProcessor::VantoriaAudioProcessor()
    : juce::AudioProcessor(
          BusesProperties()
              .withInput(busNamesOfThisFormat().input, juce::AudioChannelSet::stereo(), true)
              .withOutput(busNamesOfThisFormat().output, juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, parameterNames.stateType, createParameterLayout()),
      paths{{ProcessingPath(triodeModel), ProcessingPath(triodeModel)}}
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

    for (int s = 0; s < 3; ++s)
        switchValues[static_cast<size_t>(s)] =
            apvts.getRawParameterValue(parameterNames.sectionSwitchNames[s]);
    sdValue = apvts.getRawParameterValue(parameterNames.driveTypeNames[1]);
    oversamplingValue = apvts.getRawParameterValue(parameterNames.oversamplingId);
    offlineOversamplingValue = apvts.getRawParameterValue(parameterNames.offlineOversamplingId);
    processingModeValue = apvts.getRawParameterValue(parameterNames.processingModeId);
    cabOnValue = apvts.getRawParameterValue(parameterNames.cabOnId);
    cabValue = apvts.getRawParameterValue(parameterNames.cabId);
    cabLowCutValue = apvts.getRawParameterValue(parameterNames.cabLowCutId);
    cabHighCutValue = apvts.getRawParameterValue(parameterNames.cabHighCutId);
    gateOnValue = apvts.getRawParameterValue(parameterNames.gateOnId);
    gateThresholdValue = apvts.getRawParameterValue(parameterNames.gateThresholdId);
    gateReleaseValue = apvts.getRawParameterValue(parameterNames.gateReleaseId);

    // Drive and power amp knob memory starts from the parameters' values.
    for (int i = 0; i < parameterNames.driveKnobIds.size(); ++i)
        knobs.drive[static_cast<size_t>(i)] =
            static_cast<uint8_t>(wholePart(apvts.getRawParameterValue(parameterNames.driveKnobIds[i])));
    for (int i = 0; i < parameterNames.powerAmpKnobIds.size(); ++i)
        knobs.powerAmp[static_cast<size_t>(i)] =
            static_cast<uint8_t>(wholePart(apvts.getRawParameterValue(parameterNames.powerAmpKnobIds[i])));

    publishLevels();

    // The circuits' instruction set is chosen once, here, not on the audio thread.
    activeKernelSet();

    // Safe to run before the host prepares: the circuits start at 44.1 kHz.
    for (auto& path : paths)
        path.allocate(maxPiece);
    for (auto* buffers : {&incomingOutput, &dryOutput})
        for (auto& b : *buffers)
            b.assign(static_cast<size_t>(maxPiece), 0.0f);
    hostFades = fadesAt(static_cast<double>(hostRate));
    prepareFinishing();
    beginPath(nullptr, 1, true);

    // Without a message loop (a command-line tool) nobody needs telling.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        announcer.startTimerHz(30);
}

VantoriaAudioProcessor::~VantoriaAudioProcessor()
{
    announcer.stopTimer();
    for (const auto& id : listenedIdentifiers(parameterNames))
        apvts.removeParameterListener(id, this);
    for (auto& path : paths)
        delete std::exchange(path.configuration, nullptr);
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
    // No oversampling filter exists at a rate no host runs at (below 1 kHz):
    // the amp then plays at the host rate.
    if (designProblem(filterSpec, static_cast<double>(hostRate)) != nullptr)
        return 1;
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

const char* VantoriaAudioProcessor::oversamplingProblem(double rate) const
{
    return designProblem(filterSpec, rate);
}

void VantoriaAudioProcessor::setNonRealtime(bool isNonRealtime) noexcept
{
    // Some wrappers call this before every block; only the start of a render
    // counts. The flag follows the offline state, so a block in between never
    // sees it while the state still says realtime (it would drop it).
    const bool starting = isNonRealtime && !juce::AudioProcessor::isNonRealtime();
    juce::AudioProcessor::setNonRealtime(isNonRealtime);
    if (starting)
        renderStarting.store(true);
}

// Audio thread: the delay the output has from now on. The host hears of it
// from the message thread (the framework's announcement locks and posts).
void VantoriaAudioProcessor::setLatency(int samples)
{
    latencySamples = samples;
    latencyToAnnounce.store(samples, std::memory_order_release);
}

// Message thread (a timer, and prepare): tells the host the delay the audio
// thread has set.
void VantoriaAudioProcessor::announceLatency()
{
    const int samples = latencyToAnnounce.load(std::memory_order_acquire);
    if (samples != getLatencySamples())
        setLatencySamples(samples);
}

void VantoriaAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The block path works in whole hertz; so does everything from here on.
    hostRate = static_cast<std::uint64_t>(std::max(1.0, std::trunc(sampleRate)));
    hostChannels = std::clamp(getTotalNumOutputChannels(), 1, 2);
    maxPiece = std::clamp(maximumExpectedSamplesPerBlock, 1, maxPieceSamples);
    hostFades = fadesAt(static_cast<double>(hostRate));
    spliceLength = std::max(1, static_cast<int>(std::lround(spliceSeconds * static_cast<double>(hostRate))));
    tunerMuteLength =
        std::max(1, static_cast<int>(std::lround(tunerMuteSeconds * static_cast<double>(hostRate))));
    tickLength = std::max(1, static_cast<int>(std::lround(static_cast<double>(hostRate) * tickSeconds)));
    untilTick = 0;

    // Nothing runs now: drop every configuration and build the one needed here.
    designer.clear();
    for (auto& path : paths)
    {
        delete std::exchange(path.configuration, nullptr);
        path.allocate(maxPiece);
    }
    for (auto* buffers : {&incomingOutput, &dryOutput})
        for (auto& b : *buffers)
            b.assign(static_cast<size_t>(maxPiece), 0.0f);
    incomingRunning = false;
    prepareFinishing();
    tunerAnalyser.prepare(static_cast<double>(hostRate));
    tunerMute.jumpTo(tunerAnalyser.mutesOutput() ? 1.0 : 0.0);

    int factor = effectiveOversamplingFactor();
    OversamplingConfiguration* configuration = nullptr;
    if (factor > 1)
    {
        try
        {
            configuration = buildOversamplingConfiguration(filterSpec, factor, hostRate,
                                                           static_cast<std::uint64_t>(maxPiece))
                                .release();
        }
        catch (const std::bad_alloc&)
        {
            factor = 1; // play at the host rate; the next blocks ask the worker again
        }
    }

    // Every section is built afresh from the current parameters.
    beginPath(configuration, factor, true);

    dryDelay.clear();
    for (auto& d : pathDelays)
        d.clear();
    settleShift.jumpTo(0.0);
    bypassMix.jumpTo(bypassed ? 1.0 : 0.0);
    renderStarting.store(false);
    announceLatency(); // prepare is not the audio thread: the host hears of it at once
}

//==============================================================================
// Circuit builders. A pedal, channel and tube, at the glides' applied knob
// positions, at the rate of the path they belong to. Every circuit slot keeps
// the member it was built for (SectionFades::member): the glides and Levels
// follow the knobs of the members the selected slots hold, so a selection
// that waits for its handover never reaches the circuit being heard.

VantoriaAudioProcessor::Members VantoriaAudioProcessor::liveMembers() const
{
    return {driveGroup.playing(), channelGroup.playing(), tubeGroup.playing()};
}

VantoriaAudioProcessor::Members VantoriaAudioProcessor::selectedMembers(const ChannelChain& chain)
{
    return {chain.driveFades.member[static_cast<size_t>(chain.driveFades.selected())],
            chain.preampFades.member[static_cast<size_t>(chain.preampFades.selected())],
            chain.powerAmpFades.member[static_cast<size_t>(chain.powerAmpFades.selected())]};
}

VantoriaAudioProcessor::Members VantoriaAudioProcessor::heardMembers() const
{
    return selectedMembers(activePath().chains[0]);
}

void VantoriaAudioProcessor::readKnobTargets(const Members& m)
{
    const int type = m.drive;
    const auto driveByte = [&](int knob)
    { return knobs.drive[static_cast<size_t>(type * KnobBank::driveKnobs + knob)].load(); };
    driveGlide.target = {knobToUnit(driveByte(0)), knobToUnit(driveByte(1))};

    // Snapshot the channel's knobs, then the applied copy its setup reads.
    const int channel = m.channel;
    auto& r = preampChannelRecords[static_cast<size_t>(channel)];
    for (int k = 0; k < KnobBank::preampKnobs; ++k)
        r[static_cast<size_t>(k)] =
            knobs.preamp[static_cast<size_t>(channel * KnobBank::preampKnobs + k)].load();
    std::copy(r.begin(), r.begin() + 4, r.begin() + 8);
    r[12] = channel < 2 ? r[4] : 0; // "CH3" and "CH4" have no Volume in circuit
    r[13] = 0;
    r[14] = 0;
    preampGlide.target = {preampPosition(r[8]), preampPosition(r[9]), preampPosition(r[10]),
                          preampPosition(r[11]), preampPosition(r[12])};

    const int tube = m.tube;
    const auto tubeUnit = [&](int knob)
    { return knobToUnit(knobs.powerAmp[static_cast<size_t>(tube * KnobBank::powerAmpKnobs + knob)].load()); };
    powerAmpGlide.target = {tubeUnit(0), tubeUnit(2), tubeUnit(3)};
}

// The Level of the pedal and of the channel that play, as the listener
// writes them (never the audio thread: a value it read before a change and
// wrote back after would undo the change).
void VantoriaAudioProcessor::publishLevels()
{
    const int type = driveGroup.playing();
    controls.driveLevel.store(
        knobToUnit(knobs.drive[static_cast<size_t>(type * KnobBank::driveKnobs + 2)].load()));
    const int channel = channelGroup.playing();
    controls.preampLevel.store(applyTaper(
        taperAudio,
        knobToUnit(knobs.preamp[static_cast<size_t>(channel * KnobBank::preampKnobs + 5)].load())));
}

// The Level of a member's circuit, from the knob memory (which only the
// listener writes).
double VantoriaAudioProcessor::levelTarget(Section section, int member) const
{
    switch (section)
    {
    case Section::drive:
        return knobToUnit(knobs.drive[static_cast<size_t>(member * KnobBank::driveKnobs + 2)].load());
    case Section::preamp:
        return applyTaper(
            taperAudio,
            knobToUnit(knobs.preamp[static_cast<size_t>(member * KnobBank::preampKnobs + 5)].load()));
    case Section::powerAmp:
        break;
    }
    const int tube = member;
    return applyTaper(
        taperLevel,
        knobToUnit(knobs.powerAmp[static_cast<size_t>(tube * KnobBank::powerAmpKnobs + 1)].load()));
}

bool VantoriaAudioProcessor::switchOn(int section) const
{
    return switchValues[static_cast<size_t>(section)]->load(std::memory_order_relaxed) != 0.0f;
}

void VantoriaAudioProcessor::buildDrive(DriveStage& stage, int type, double rate, bool fromRest)
{
    stage.update(static_cast<DriveType>(type), driveGlide.applied[0], driveGlide.applied[1], rate, fromRest);
}

void VantoriaAudioProcessor::buildPreamp(PreampStage& stage, int channel, double rate, bool fromRest)
{
    const auto& r = preampChannelRecords[static_cast<size_t>(channel)];
    if (fromRest)
        stage.setup = preampSetupForChannel(channel);
    const auto& a = preampGlide.applied;
    const double extras[3] = {a[4], 0.001, 0.001};
    stage.setup(r[7], a[0], a[1], a[2], a[3], extras, r.data() + 15, rate, stage, fromRest);
    stage.outputFactor = 1.0;
}

void VantoriaAudioProcessor::buildPowerAmp(PowerAmpStage& stage, int tube, double rate, bool fromRest)
{
    powerAmpDesign.tubeTypeCode = tube == 1 ? 1 : 4;
    stage.loadDesign(powerAmpDesign);
    stage.update(powerAmpGlide.applied[0], powerAmpGlide.applied[1], powerAmpGlide.applied[2], rate,
                 fromRest);
    stage.levelGain = 1.0; // the chain applies the Level, so that it can glide
}

// Every section of a chain from rest, at the current selections, knobs, gains
// and switches. With fadeIn the chain warms up unheard and fades in (after a
// fault); otherwise it is heard at once (a fresh path, which fades in as a whole).
void VantoriaAudioProcessor::restartChain(ProcessingPath& path, ChannelChain& chain, bool fadeIn,
                                          const Members& m)
{
    const double rate = path.stageRate;
    for (SectionFades* f : {&chain.driveFades, &chain.preampFades, &chain.powerAmpFades})
        f->cancelHandover();
    buildDrive(chain.playingDrive(), m.drive, rate, true);
    buildPreamp(chain.playingPreamp(), m.channel, rate, true);
    buildPowerAmp(chain.playingPowerAmp(), m.tube, rate, true);
    const auto record = [this](SectionFades& f, Section section, int member)
    {
        f.member[static_cast<size_t>(f.playing)] = member;
        f.level[static_cast<size_t>(f.playing)].jumpTo(levelTarget(section, member));
    };
    record(chain.driveFades, Section::drive, m.drive);
    record(chain.preampFades, Section::preamp, m.channel);
    record(chain.powerAmpFades, Section::powerAmp, m.tube);
    chain.driveFades.setOnAtOnce(switchOn(0));
    chain.preampFades.setOnAtOnce(switchOn(1));
    chain.powerAmpFades.setOnAtOnce(switchOn(2));
    chain.inputGain.jumpTo(controls.inputGain.load());
    chain.outputGain.jumpTo(controls.outputGain.load());
    if (fadeIn)
        chain.restartGate(path.settings.fades);
    else
        chain.gate.jumpTo(1.0);
}

// A path at a new factor: its chains start from rest at its stage rate. At
// once (prepare, the start of a render) it replaces the running path;
// otherwise it runs beside it, unheard through its warm-up, then crossfades in.
void VantoriaAudioProcessor::beginPath(OversamplingConfiguration* configuration, int factor, bool atOnce)
{
    ProcessingPath& path = atOnce ? activePath() : incomingPath();
    if (path.configuration != nullptr)
        designer.retire(std::exchange(path.configuration, nullptr));
    path.configuration = configuration;
    path.hostRate = hostRate;
    path.stageRate = static_cast<double>(hostRate) * factor;
    path.settings.fades = fadesAt(path.stageRate);
    path.mode = wantedMode();
    path.chainsInUse = routeFor(path.mode, hostChannels).processed;
    // A path that replaces the running one starts with the selections and
    // knobs as they stand (nothing is left waiting: every section is built
    // afresh); one that comes in beside it, with what the running one plays
    // (a selection still waiting is handed over after it).
    if (atOnce)
    {
        SectionDirtyFlags::take(dirty.drive);
        SectionDirtyFlags::take(dirty.preamp);
        SectionDirtyFlags::take(dirty.powerAmp);
        readKnobTargets(liveMembers());
        driveGlide.settle();
        preampGlide.settle();
        powerAmpGlide.settle();
    }
    const Members members = atOnce ? liveMembers() : heardMembers();
    for (auto& chain : path.chains)
        restartChain(path, chain, false, members);
    path.fault = {};

    // A path that replaces the running one at once is heard at once, with
    // its delay; an incoming one declares its delay when it is heard (see
    // mixPaths).
    if (atOnce)
    {
        if (incomingRunning)
            abandonIncoming();
        settleShift.jumpTo(0.0); // the new path plays at its own delay from its first sample
        setLatency(pathLatency(path));
    }
    else
    {
        incomingRunning = true;
        fadeLanded = false;
        pathMix.jumpTo(0.0);
        pathMix.glideAfter(hostFades.warmup, 1.0, hostFades.crossfade);
        // A longer delay: the running path glides to it while the new one
        // warms up, so the two are in step when the fade begins.
        oldPathDelayed = pathLatency(path) > pathLatency(activePath());
        if (oldPathDelayed)
        {
            oldShift.jumpTo(0.0);
            oldShift.glideTo(1.0, std::max(1, hostFades.warmup));
            setLatency(pathLatency(path));
        }
    }
}

int VantoriaAudioProcessor::pathLatency(const ProcessingPath& path)
{
    return path.configuration != nullptr ? path.configuration->latencySamples : 0;
}

// The incoming path is dropped; the running one plays on at its own delay.
void VantoriaAudioProcessor::abandonIncoming()
{
    ProcessingPath& dropped = incomingPath();
    if (dropped.configuration != nullptr)
        designer.retire(std::exchange(dropped.configuration, nullptr));
    incomingRunning = false;
    oldPathDelayed = false;
    fadeLanded = false;
    pathMix.jumpTo(0.0);
    settleShift.jumpTo(0.0);
    setLatency(pathLatency(activePath()));
}

void VantoriaAudioProcessor::finishPathTransition()
{
    if (!incomingRunning || pathMix.moving() || pathMix.value != 1.0)
        return;
    ProcessingPath& old = activePath();
    active = 1 - active;
    incomingRunning = false;
    oldPathDelayed = false;
    fadeLanded = false;
    if (old.configuration != nullptr)
        designer.retire(std::exchange(old.configuration, nullptr));
    // The new path alone now (a shorter delay than it was faded in at glides
    // on from the sample the fade ended: mixPaths, then processPiece).
    setLatency(pathLatency(activePath()));
}

//==============================================================================
// Control: what the listener recorded reaches the chains here, at a block
// start and at every tick.

void VantoriaAudioProcessor::followOversampling()
{
    // A render that is starting plays at its factor from its first sample,
    // whatever change was under way; the flag stays until a block of the
    // render has taken it.
    const bool offline = isNonRealtime();
    const bool renderStart = offline && renderStarting.load();
    if (!offline)
        renderStarting.store(false);
    if (renderStart)
        renderStarting.store(false);

    const int factor = effectiveOversamplingFactor();
    // Back from a render without a new prepare: an offline factor (32x and
    // up) has no place on the realtime thread. The amp drops to the host rate
    // at once, then fades into the live factor as soon as it is designed.
    if (!offline && activePath().factor() > maximumLiveFactor && factor <= maximumLiveFactor)
    {
        beginPath(nullptr, 1, true);
        return;
    }
    const bool settling = settleShift.value != 0.0 || settleShift.moving();
    if ((incomingRunning || settling) && !renderStart)
        return; // one change of path (and its glide of delay) at a time; a newer wish is taken up after it
    const ProcessingPath& running = activePath();
    const Route wanted = routeFor(wantedMode(), hostChannels);
    const Route now = routeFor(running.mode, hostChannels);
    if (running.factor() == factor && running.hostRate == hostRate && wanted.first == now.first &&
        wanted.processed == now.processed)
    {
        if (renderStart && incomingRunning)
            abandonIncoming();
        if (OversamplingConfiguration* stale = designer.takeFinished())
            designer.retire(stale);
        return;
    }
    if (factor == 1)
    {
        beginPath(nullptr, 1, renderStart);
        return;
    }
    const auto block = static_cast<std::uint64_t>(maxPiece);
    if (offline)
    {
        // Offline there is no deadline: design here.
        try
        {
            auto* c = buildOversamplingConfiguration(filterSpec, factor, hostRate, block).release();
            beginPath(c, factor, renderStart);
        }
        catch (const std::bad_alloc&)
        {
        }
        return;
    }
    designer.request(factor, hostRate, block);
    if (OversamplingConfiguration* c = designer.takeFinished())
    {
        if (c->matches(factor, hostRate, block))
            beginPath(c, factor, false);
        else
            designer.retire(c);
    }
}

// A selection (flag 2) brings a new circuit in beside the playing one; it
// takes over after its warm-up. Only one handover per section runs at a time;
// a selection that arrives meanwhile stays pending. A knob change (flag 1)
// only moves the glide's targets.
void VantoriaAudioProcessor::followSection(Section section)
{
    auto& flag = section == Section::drive    ? dirty.drive
                 : section == Section::preamp ? dirty.preamp
                                              : dirty.powerAmp;
    const int32_t request = SectionDirtyFlags::take(flag);
    if (request == SectionDirtyFlags::clean)
        return;

    const auto fadesOf = [section](ChannelChain& chain) -> SectionFades&
    {
        return section == Section::drive    ? chain.driveFades
               : section == Section::preamp ? chain.preampFades
                                            : chain.powerAmpFades;
    };
    if (request == SectionDirtyFlags::rebuild)
    {
        bool busy = incomingRunning;
        for (auto& chain : activePath().chains)
            busy = busy || fadesOf(chain).handover;
        if (busy)
        {
            flag.store(SectionDirtyFlags::rebuild);
            return;
        }
    }

    // Knob targets of what the selected slots hold; a rebuild takes the
    // section's member as it stands now.
    Members members = heardMembers();
    const Members live = liveMembers();
    if (request == SectionDirtyFlags::rebuild)
    {
        if (section == Section::drive)
            members.drive = live.drive;
        else if (section == Section::preamp)
            members.channel = live.channel;
        else
            members.tube = live.tube;
    }
    readKnobTargets(members);
    if (request != SectionDirtyFlags::rebuild)
        return;

    ProcessingPath& path = activePath();
    for (int set = 0; set < 2; ++set)
    {
        ChannelChain& chain = path.chains[static_cast<size_t>(set)];
        SectionFades& f = fadesOf(chain);
        const bool heard = chainInUse(path, set);
        const auto slot = static_cast<size_t>(heard ? f.incoming() : f.playing);
        int member = 0;
        switch (section)
        {
        case Section::drive:
            driveGlide.settle();
            member = members.drive;
            buildDrive(chain.drive[slot], member, path.stageRate, true);
            break;
        case Section::preamp:
            preampGlide.settle();
            member = members.channel;
            buildPreamp(chain.preamp[slot], member, path.stageRate, true);
            break;
        case Section::powerAmp:
            powerAmpGlide.settle();
            member = members.tube;
            buildPowerAmp(chain.powerAmp[slot], member, path.stageRate, true);
            break;
        }
        f.member[slot] = member;
        const double level = levelTarget(section, member);
        if (heard)
            f.beginHandover(level, path.settings.fades);
        else
            f.level[slot].jumpTo(level); // a channel nobody hears changes at once
    }
}

// One tick of the knob glides: each step refreshes the selected circuit (the
// incoming one during a handover) of every chain of every running path.
void VantoriaAudioProcessor::advanceGlides()
{
    const bool drive = driveGlide.advance(glideStepPerTick);
    const bool preamp = preampGlide.advance(glideStepPerTick);
    const bool powerAmp = powerAmpGlide.advance(glideStepPerTick);
    if (!drive && !preamp && !powerAmp)
        return;
    for (int p = 0; p < 2; ++p)
    {
        if (p != active && !incomingRunning)
            continue;
        ProcessingPath& path = paths[static_cast<size_t>(p)];
        for (auto& chain : path.chains)
        {
            // Each slot as what it was built for.
            const auto slot = [](const SectionFades& f) { return static_cast<size_t>(f.selected()); };
            const auto member = [](const SectionFades& f)
            { return f.member[static_cast<size_t>(f.selected())]; };
            if (drive)
                buildDrive(chain.drive[slot(chain.driveFades)], member(chain.driveFades), path.stageRate,
                           false);
            if (preamp)
                buildPreamp(chain.preamp[slot(chain.preampFades)], member(chain.preampFades), path.stageRate,
                            false);
            if (powerAmp)
                buildPowerAmp(chain.powerAmp[slot(chain.powerAmpFades)], member(chain.powerAmpFades),
                              path.stageRate, false);
        }
    }
}

// Gains, levels and switches become the chains' targets; a chain nobody hears
// takes them at once.
void VantoriaAudioProcessor::followTargets(ProcessingPath& path)
{
    const double in = controls.inputGain.load(std::memory_order_relaxed);
    const double out = controls.outputGain.load(std::memory_order_relaxed);
    const FadeLengths& fades = path.settings.fades;
    for (int set = 0; set < 2; ++set)
    {
        ChannelChain& chain = path.chains[static_cast<size_t>(set)];
        const bool heard = chainInUse(path, set);
        const auto follow = [&](LinearRamp& ramp, double target)
        {
            if (heard)
                ramp.glideTo(target, fades.gainRamp);
            else
                ramp.jumpTo(target);
        };
        follow(chain.inputGain, in);
        follow(chain.outputGain, out);
        SectionFades* sections[3] = {&chain.driveFades, &chain.preampFades, &chain.powerAmpFades};
        for (int s = 0; s < 3; ++s)
        {
            SectionFades& f = *sections[s];
            const auto slot = static_cast<size_t>(f.selected());
            follow(f.level[slot], levelTarget(static_cast<Section>(s), f.member[slot]));
            if (heard)
                f.setOn(switchOn(s), fades);
            else
                f.setOnAtOnce(switchOn(s));
        }
    }
}

// The order of control, in one place. At a piece start (block start):
//  1. a path fade that has ended hands over (its latency declared);
//  2. the path follows the factor, rate and "Processing Mode" asked for (a
//     new path begins beside the running one, or at once for a render start
//     or a return from one).
// At every tick (and piece start):
//  3. the knob glides step, refreshing each selected circuit slot as the
//     member it was built for (SectionFades::member);
//  4. each section takes its request: knob targets from the members the
//     slots hold; a new selection builds the free slot as the new member and
//     begins its handover (waiting while another handover or path runs);
//  5. gains, Levels and switches become targets of every running chain;
//     handovers that have ended finish.
// Nothing here reads a selection to rebuild a slot that is heard: slots
// change member only through 4's handover or a path begun from rest.
void VantoriaAudioProcessor::pickUpChanges(bool atTick, bool pieceStart)
{
    if (pieceStart)
    {
        finishPathTransition();
        followOversampling();
    }
    if (atTick)
        advanceGlides();
    followSection(Section::drive);
    followSection(Section::preamp);
    followSection(Section::powerAmp);
    for (int p = 0; p < 2; ++p)
    {
        if (p != active && !incomingRunning)
            continue;
        ProcessingPath& path = paths[static_cast<size_t>(p)];
        followTargets(path);
        for (auto& chain : path.chains)
            for (SectionFades* f : {&chain.driveFades, &chain.preampFades, &chain.powerAmpFades})
                if (f->handoverComplete())
                    f->finishHandover();
    }
}

// True when a tick could change nothing of what the chains run with: the knob
// glides have arrived, no section request is pending, and no handover or
// change of path is under way. A value that another thread stores meanwhile
// is picked up by the next piece's first tick instead (within one piece).
bool VantoriaAudioProcessor::ticksIdle() const
{
    if (incomingRunning || !driveGlide.settled() || !preampGlide.settled() || !powerAmpGlide.settled())
        return false;
    for (const auto* flag : {&dirty.drive, &dirty.preamp, &dirty.powerAmp})
        if (flag->load(std::memory_order_relaxed) != SectionDirtyFlags::clean)
            return false;
    if (cabinet.isOn() != isOn(cabOnValue) || cabinet.installedWish() != cabinetWish())
        return false;
    for (const auto& chain : activePath().chains)
        for (const SectionFades* f : {&chain.driveFades, &chain.preampFades, &chain.powerAmpFades})
            if (f->handover)
                return false;
    return true;
}

//==============================================================================
// After the amp: the gate and the cabinet, at the host rate.

namespace
{
constexpr double gateSwitchSeconds = 0.020;
} // namespace

bool VantoriaAudioProcessor::isOn(const std::atomic<float>* value)
{
    return value->load(std::memory_order_relaxed) >= 0.5f;
}

CabinetWish VantoriaAudioProcessor::cabinetWish() const
{
    CabinetWish wish;
    wish.source = std::clamp(wholePart(cabValue), 0, parameterNames.userCabChoice());
    wish.lowCutHz = cabLowCutValue->load(std::memory_order_relaxed);
    wish.highCutHz = cabHighCutValue->load(std::memory_order_relaxed);
    wish.hostRate = static_cast<std::uint32_t>(hostRate);
    wish.userRevision = userRevision.load(std::memory_order_acquire);
    return wish;
}

// Not real-time: the gate and the cabinet at the host rate, as the
// parameters are now.
void VantoriaAudioProcessor::prepareFinishing()
{
    gateGain.assign(static_cast<size_t>(maxPiece), 1.0f);
    gate.prepare(static_cast<double>(hostRate));
    gateThreshold = gateThresholdValue->load();
    gateRelease = gateReleaseValue->load();
    gate.setThreshold(gateThreshold);
    gate.setRelease(gateRelease * 0.001);
    gateFadeLength =
        std::max(1, static_cast<int>(std::lround(gateSwitchSeconds * static_cast<double>(hostRate))));
    gateMix.jumpTo(isOn(gateOnValue) ? 1.0 : 0.0);
    gateInputGain.jumpTo(controls.inputGain.load());
    cabinet.prepare(static_cast<std::uint32_t>(hostRate), maxPiece, cabinetWish(), isOn(cabOnValue));
    followTail();
}

void VantoriaAudioProcessor::followTail()
{
    const auto* design = cabinet.isOn() ? cabinet.playingDesign() : nullptr;
    tail.follow(design != nullptr ? design->length : 0, latencySamples, static_cast<double>(hostRate));
}

void VantoriaAudioProcessor::followFinishing(int offset)
{
    // The gate's levels and slope (powers of ten) only when their knobs moved.
    if (const float t = gateThresholdValue->load(std::memory_order_relaxed); t != gateThreshold)
        gate.setThreshold(gateThreshold = t);
    if (const float r = gateReleaseValue->load(std::memory_order_relaxed); r != gateRelease)
        gate.setRelease((gateRelease = r) * 0.001);
    const int fade = gateFadeLength;
    const bool gateOn = isOn(gateOnValue);
    // A restored state switches the gate and the cabinet at once: a project
    // saved without them plays as it did from its first sample.
    const bool restored = stateRestored.exchange(false, std::memory_order_acq_rel);
    if (gateOn && gateMix.value == 0.0 && !gateMix.moving())
    {
        gate.reset(); // starts open; it closes after its hold if nothing plays
        gateInputGain.jumpTo(controls.inputGain.load(std::memory_order_relaxed));
    }
    if (restored)
        gateMix.jumpTo(gateOn ? 1.0 : 0.0);
    else
        gateMix.glideTo(gateOn ? 1.0 : 0.0, fade);
    gateInputGain.glideTo(controls.inputGain.load(std::memory_order_relaxed), hostFades.gainRamp);
    cabinet.tick(offset, cabinetWish(), isOn(cabOnValue), isNonRealtime(), restored);
}

// The gate's gain for `count` samples from `offset`: one gain for every
// processed channel, from the loudest of their inputs.
void VantoriaAudioProcessor::runGate(const float* const* detector, int sources, int offset, int count)
{
    if (gateMix.value == 0.0 && !gateMix.moving())
    {
        std::fill_n(gateGain.begin() + offset, count, 1.0f);
        gateShut.store(false, std::memory_order_relaxed);
        return;
    }
    gateUsed = true;
    for (int i = offset; i < offset + count; ++i)
    {
        double level = std::abs(static_cast<double>(detector[0][i]));
        if (sources > 1)
            level = std::max(level, std::abs(static_cast<double>(detector[1][i])));
        const double g = gate.next(level * gateInputGain.next());
        const double m = gateMix.next();
        gateGain[static_cast<size_t>(i)] = static_cast<float>(1.0 - m * (1.0 - g));
    }
    gateShut.store(!gate.isOpen(), std::memory_order_relaxed);
}

//==============================================================================
// A chain that produced a non-finite sample (its circuit state may hold it
// for good) restarts from rest and fades back in.
void VantoriaAudioProcessor::checkFaults(ProcessingPath& path)
{
    for (int set = 0; set < 2; ++set)
    {
        auto& chain = path.chains[static_cast<size_t>(set)];
        if (path.fault[static_cast<size_t>(set)] || (chainInUse(path, set) && !chain.stateIsFinite()))
        {
            restartChain(path, chain, true, selectedMembers(chain));
            path.fault[static_cast<size_t>(set)] = false;
        }
    }
}

void VantoriaAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio(buffer, false);
}

void VantoriaAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio(buffer, true);
}

void VantoriaAudioProcessor::processAudio(juce::AudioBuffer<float>& buffer, bool bypassNow)
{
    juce::ScopedNoDenormals noDenormals;

    // Bypass fades to the delayed dry signal at once; coming back, the chains
    // (stale after the pause) first run unheard until they have caught up.
    bypassed = bypassNow;
    const auto bypassFade =
        static_cast<int32_t>(std::lround(bypassFadeSeconds * static_cast<double>(hostRate)));
    if (bypassed)
        bypassMix.glideTo(1.0, bypassFade);
    else if (bypassMix.target == 1.0)
    {
        if (bypassMix.value == 1.0 && !bypassMix.moving())
            bypassMix.glideAfter(std::max(hostFades.warmup, 1), 0.0, bypassFade);
        else if (!bypassMix.waiting())
            bypassMix.glideTo(0.0, bypassFade);
    }

    const int n = std::min(buffer.getNumChannels(), 2);
    const int len = buffer.getNumSamples();

    if (n >= 1)
        hostChannels = n;
    for (auto& path : paths)
        path.chainsInUse = routeFor(path.mode, hostChannels).processed;
    pickUpChanges(false, true);

    if (n >= 1 && len >= 1)
    {
        float* const* channels = buffer.getArrayOfWritePointers();
        for (int pos = 0; pos < len; pos += maxPiece)
        {
            const int count = std::min(maxPiece, len - pos);
            float* all[2] = {channels[0] + pos, n > 1 ? channels[1] + pos : nullptr};
            processPiece(all, n, count);
        }
        for (int p = 0; p < 2; ++p)
            if (p == active || incomingRunning)
                checkFaults(paths[static_cast<size_t>(p)]);
    }
    followTail();
}

// 0 "Mono - Left", 1 "Mono - Right", 2 "Auto". A mono bus has no right
// channel: "Mono - Right" then processes the one channel there is.
VantoriaAudioProcessor::Route VantoriaAudioProcessor::routeFor(int mode, int channels)
{
    const int n = std::clamp(channels, 1, 2);
    if (mode == 2)
        return {0, n};
    return {std::min(mode, n - 1), 1};
}

int VantoriaAudioProcessor::wantedMode() const
{
    return std::clamp(wholePart(processingModeValue), 0, 2);
}

// One piece of at most maxPiece host samples. all: the n host channels. Each
// running path processes the channels of its own mode; their outputs, each
// on every channel, are mixed.
void VantoriaAudioProcessor::processPiece(float* const* all, int n, int count)
{
    const Route route = routeFor(activePath().mode, n);
    const int first = route.first;
    const int processed = route.processed;
    const Route incomingRoute = incomingRunning ? routeFor(incomingPath().mode, n) : route;
    // Nothing the host sends may stay in a circuit as NaN or infinity, and a
    // sample beyond +36 dBFS is garbage, not a signal: it is bounded there.
    for (int c = 0; c < n; ++c)
        for (int i = 0; i < count; ++i)
        {
            const float x = all[c][i];
            all[c][i] = std::isfinite(x) ? std::clamp(x, -inputLimit, inputLimit) : 0.0f;
        }

    // The dry signal, delayed by the declared latency, for bypass.
    for (int c = 0; c < n; ++c)
        dryDelay.process(c, all[c], dryOutput[static_cast<size_t>(c)].data(), count, latencySamples);
    dryDelay.advance(count);

    // The meter shows what the amp sees (after "Input"); the tuner hears the
    // processed input itself, before the amp.
    float inputLevel = 0.0f;
    for (int c = first; c < first + processed; ++c)
        for (int i = 0; i < count; ++i)
            inputLevel = std::max(inputLevel, std::abs(all[c][i]));
    inputPeak.offer(inputLevel * controls.inputGain.load(std::memory_order_relaxed));
    tunerAnalyser.push(all[first], count);

    // The gate's detector: the processed channels' input, delayed like the dry signal.
    const float* detector[2] = {dryOutput[static_cast<size_t>(first)].data(),
                                processed > 1 ? dryOutput[1].data() : nullptr};
    const int detectorCount = processed;
    gateUsed = false;

    float* const* chainChannels = all + first;
    const bool chainsRun = bypassMix.value < 1.0 || bypassMix.moving();
    const bool twoPaths = incomingRunning && chainsRun;
    if (chainsRun)
    {
        activePath().beginPiece(chainChannels, processed, count);
        if (twoPaths)
            incomingPath().beginPiece(all + incomingRoute.first, incomingRoute.processed, count);
    }

    // The chains run between control ticks, every channel over the same run,
    // so a tick acts at the same host sample in all of them. Once a tick of
    // this piece finds the controls idle, the rest of the piece is one run:
    // its later ticks would change nothing, and every run of a stereo pair
    // packs and unpacks its lanes state (about 5 % of a stereo block at 1x
    // with runs of one tick; a single chain's runs cost next to nothing).
    bool ticked = false;
    for (int offset = 0; offset < count;)
    {
        if (untilTick == 0)
        {
            pickUpChanges(true, false);
            followFinishing(offset);
            untilTick = tickLength;
            ticked = true;
        }
        const int run = ticked && ticksIdle() ? count - offset : std::min(count - offset, untilTick);
        runGate(detector, detectorCount, offset, run);
        if (chainsRun)
        {
            activePath().runSegment(processed, offset, run, pairForms);
            if (twoPaths)
                incomingPath().runSegment(incomingRoute.processed, offset, run, pairForms);
        }
        offset += run;
        // The tick grid stays where it was: the next tick is the first one
        // after the run (0 when one falls on its end).
        untilTick =
            run <= untilTick ? untilTick - run : (tickLength - (run - untilTick) % tickLength) % tickLength;
    }

    if (chainsRun)
    {
        // Each path's output on every channel (a mono mode's on both).
        activePath().endPiece(chainChannels, processed, count);
        for (int c = 0; c < n; ++c)
            if (c < first || c >= first + processed)
                std::copy(chainChannels[0], chainChannels[0] + count, all[c]);
        // The running path's output is kept only while a change of delay may
        // read it: a path coming in, or the glide after a takeover. Neither
        // reads further back than it has written (a delay gliding from 0 grows
        // more slowly than the samples written since it began).
        auto& line = pathDelays[static_cast<size_t>(active)];
        const bool settling = settleShift.value != 0.0 || settleShift.moving();
        if (incomingRunning || settling)
            for (int c = 0; c < n; ++c)
                line.write(c, all[c], count);
        if (settling && !incomingRunning) // before the takeover mixPaths runs the glide
            for (int i = 0; i < count; ++i)
            {
                const double u = settleShift.next();
                for (int c = 0; c < n; ++c)
                    all[c][i] = line.at(c, i, u * settleDelay);
            }
        if (twoPaths)
        {
            float* incoming[2] = {incomingOutput[0].data(), incomingOutput[1].data()};
            incomingPath().endPiece(incoming, incomingRoute.processed, count);
            if (incomingRoute.processed == 1 && n > 1)
                std::copy(incoming[0], incoming[0] + count, incoming[1]);
            mixPaths(all, incoming, n, count);
        }
        for (auto& d : pathDelays)
            d.advance(count);
        if (gateUsed)
            for (int c = 0; c < n; ++c)
                for (int i = 0; i < count; ++i)
                    all[c][i] *= gateGain[static_cast<size_t>(i)];
    }
    // The cabinet follows its ticks whether or not the chains ran (bypass);
    // it convolves both channels while either path plays them apart.
    const bool apart = processed > 1 || (twoPaths && incomingRoute.processed > 1);
    cabinet.process(all, n, apart ? -1 : first, count);

    // Bypass mix; the oversampled chain's output clamp does not bound what the
    // downsampling filter rings to, so the host's bound is applied here.
    // The tuner's mute comes last, so it silences bypass too.
    const bool mixing = bypassMix.value != 0.0 || bypassMix.moving();
    tunerMute.glideTo(tunerAnalyser.mutesOutput() ? 1.0 : 0.0, tunerMuteLength);
    const bool muting = tunerMute.value != 0.0 || tunerMute.moving();
    float outputLevel = 0.0f;
    const double limit = activePath().settings.outputLimit;
    for (int i = 0; i < count; ++i)
    {
        const double b = mixing ? bypassMix.next() : 0.0;
        const double keep = muting ? 1.0 - tunerMute.next() : 1.0;
        for (int c = 0; c < n; ++c)
        {
            double y = chainsRun ? static_cast<double>(all[c][i]) : 0.0;
            if (b != 0.0)
                y = (1.0 - b) * y + b * dryOutput[static_cast<size_t>(c)][static_cast<size_t>(i)];
            const float out =
                static_cast<float>(std::isfinite(y) ? std::clamp(y, -limit, limit) * keep : 0.0);
            all[c][i] = out;
            outputLevel = std::max(outputLevel, std::abs(out));
        }
    }
    outputPeak.offer(outputLevel);
}

// The crossfade of two paths, aligned: the one with the shorter delay is
// delayed by the difference, so the fade is between the same moments of the
// signal. A longer new delay is reached while the new path warms up (the
// running path glides to it, and it is declared then: beginPath); a shorter
// one when the new path is heard alone (finishPathTransition).
void VantoriaAudioProcessor::mixPaths(float* const* running, float* const* incoming, int channels, int count)
{
    const int oldDelay = pathLatency(activePath());
    const int newDelay = pathLatency(incomingPath());
    const int lateOld = std::max(0, newDelay - oldDelay);
    const int lateNew = std::max(0, oldDelay - newDelay);
    auto& oldLine = pathDelays[static_cast<size_t>(active)];
    auto& newLine = pathDelays[static_cast<size_t>(1 - active)];
    if (lateNew > 0)
        for (int c = 0; c < channels; ++c)
            newLine.write(c, incoming[c], count);
    for (int i = 0; i < count; ++i)
    {
        const double w = pathMix.next();
        const double v = oldPathDelayed ? oldShift.next() : 0.0;
        // A shorter new delay: from the sample the fade ends, the new path's
        // extra delay glides to nothing, and the new latency is declared.
        if (lateNew > 0 && w == 1.0 && !fadeLanded)
        {
            fadeLanded = true;
            settleDelay = lateNew;
            settleShift.jumpTo(1.0);
            settleShift.glideTo(0.0, spliceLength);
            setLatency(newDelay);
        }
        const double u = fadeLanded ? settleShift.next() : 1.0;
        for (int c = 0; c < channels; ++c)
        {
            const double a = v == 0.0 ? running[c][i] : oldLine.at(c, i, v * lateOld);
            const double b = lateNew > 0 ? newLine.at(c, i, u * lateNew) : incoming[c][i];
            running[c][i] = static_cast<float>((1.0 - w) * a + w * b);
        }
    }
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

    // Selections: the member most recently switched on among those still on
    // plays (see SelectionGroup); a change of the member that plays rebuilds
    // the section.
    const auto memberOn = [this](const juce::StringArray& group)
    {
        return [this, &group](int i)
        { return apvts.getRawParameterValue(group[i])->load(std::memory_order_relaxed) != 0.0f; };
    };
    if (const int t = names.driveTypeNames.indexOf(id); t >= 0)
    {
        if (driveGroup.memberChanged(t, v > 0.0f, memberOn(names.driveTypeNames)))
        {
            publishLevels();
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
            // Level acts through driveLevel, without a circuit update.
            if (k / 3 == driveGroup.playing())
                controls.driveLevel.store(knobToUnit(byte));
        }
        else
            SectionDirtyFlags::raiseToRefresh(dirty.drive);
        return;
    }
    if (const int c = names.preampChannelNames.indexOf(id); c >= 0)
    {
        if (channelGroup.memberChanged(c, v > 0.0f, memberOn(names.preampChannelNames)))
        {
            publishLevels();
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
            if (k / 6 == channelGroup.playing())
                controls.preampLevel.store(applyTaper(taperAudio, knobToUnit(byte)));
        }
        else
            SectionDirtyFlags::raiseToRefresh(dirty.preamp);
        return;
    }
    if (const int p = names.powerAmpTypeNames.indexOf(id); p >= 0)
    {
        if (tubeGroup.memberChanged(p, v > 0.0f, memberOn(names.powerAmpTypeNames)))
            dirty.powerAmp.store(SectionDirtyFlags::rebuild);
        return;
    }
    if (const int k = names.powerAmpKnobIds.indexOf(id); k >= 0)
    {
        knobs.powerAmp[static_cast<size_t>(k)].store(static_cast<uint8_t>(v));
        SectionDirtyFlags::raiseToRefresh(dirty.powerAmp);
    }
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
    const auto restoreGroup =
        [&](SelectionGroup& group, const juce::StringArray& ids, std::atomic<int32_t>& flag)
    {
        std::array<int, SelectionGroup::maxMembers> members{};
        int n = 0;
        for (const auto& token : order)
            if (const int i = ids.indexOf(token); i >= 0 && n < SelectionGroup::maxMembers)
                members[static_cast<size_t>(n++)] = i;
        if (group.restoreOrder(members, n))
            flag.store(SectionDirtyFlags::rebuild);
    };
    restoreGroup(driveGroup, parameterNames.driveTypeNames, dirty.drive);
    restoreGroup(channelGroup, parameterNames.preampChannelNames, dirty.preamp);
    restoreGroup(tubeGroup, parameterNames.powerAmpTypeNames, dirty.powerAmp);
    publishLevels();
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
    cabinet.designer().setUserResponse(std::move(response), revision);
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
