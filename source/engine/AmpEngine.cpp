#include "AmpEngine.h"

#include "cabinet/BuiltInCabinets.h"
#include "cabinet/MicPlacement.h"
#include "models/KernelSet.h"
#include "models/PreampChannels.h"
#include "models/Taper.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace
{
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
// "Gate On" fades the gate in and out over 20 ms.
constexpr double gateSwitchSeconds = 0.020;

// Host samples are bounded here (+36 dBFS) before they reach a circuit.
constexpr float inputLimit = 64.0f;

// Control ticks every ~0.67 ms of host time; a knob's circuit follows it by at
// most 1 % of its travel per tick (a full turn in about 67 ms).
constexpr double tickSeconds = 1.0 / 1500.0;
constexpr double glideStepPerTick = 0.01;

int32_t samplesOf(double seconds, std::uint64_t rate)
{
    return std::max(1, static_cast<int>(std::lround(seconds * static_cast<double>(rate))));
}

SectionFades& fadesOf(ChannelChain& chain, int section)
{
    return section == 0 ? chain.driveFades : section == 1 ? chain.preampFades : chain.powerAmpFades;
}
} // namespace

AmpEngine::AmpEngine() : paths{{ProcessingPath(triodeModel), ProcessingPath(triodeModel)}}
{
    // The circuits' instruction set is chosen once, here, not on the audio thread.
    activeKernelSet();
}

AmpEngine::~AmpEngine()
{
    for (auto& path : paths)
        delete std::exchange(path.configuration, nullptr);
}

int AmpEngine::wantedFactor(const ControlSnapshot& s) const
{
    // No oversampling filter exists at a rate no host runs at (below 1 kHz):
    // the amp then plays at the host rate.
    if (designProblem(filterSpec, static_cast<double>(hostRate)) != nullptr)
        return 1;
    if (s.offline && s.offlineFactor > 0)
        return s.offlineFactor;
    return std::clamp(s.oversampling, 1, maximumLiveFactor);
}

// The power amp's division at a factor, from the Master of the tube asked
// for: the power amp bends its harmonics up from the signal it is given, the
// harder the more it is driven, so it needs the chain's full rate only near
// the top of Master (the EL34, the harder of the two, sooner). A lower rate
// (a smaller division) is taken at once; a higher division only once Master
// is divisionHysteresis below the boundary, so that automation resting on a
// boundary does not switch paths back and forth.
int AmpEngine::wantedDivision(const ControlSnapshot& s, int factor) const
{
    if (forcedDivision > 0)
        return usableDivision(factor, forcedDivision);
    const auto tube = static_cast<size_t>(std::clamp(s.powerAmp.member, 0, 1));
    const int master = s.powerAmpKnobs[tube].master;
    const DivisionBounds& bounds = divisionBounds[tube];
    const auto at = [&](int m) { return m <= bounds.quarterRate ? 4 : m <= bounds.halfRate ? 2 : 1; };
    // A new factor (or a fresh start) has no division to hold on to.
    const int current = activePath().factor() == factor ? activePath().division() : at(master);
    const int wanted = std::min(at(master), std::max(current, at(master + divisionHysteresis)));
    return usableDivision(factor, wanted);
}

const char* AmpEngine::oversamplingProblem(double rate) const
{
    return designProblem(filterSpec, rate);
}

void AmpEngine::setLatency(int samples)
{
    latencySamples = samples;
    announced.store(samples, std::memory_order_release);
}

void AmpEngine::readControls(ControlSource& source)
{
    source.readControls(controls);
    renderStartPending = renderStartPending || controls.renderStarting;
    restorePending = restorePending || controls.restored;
    controls.renderStarting = controls.restored = false;
}

void AmpEngine::prepare(double sampleRate, int channels, int maximumBlock, ControlSource& source)
{
    readControls(source);
    renderStartPending = false;
    // The block path works in whole hertz; so does everything from here on.
    hostRate = static_cast<std::uint64_t>(std::max(1.0, std::trunc(sampleRate)));
    hostChannels = std::clamp(channels, 1, 2);
    maxPiece = std::clamp(maximumBlock, 1, maxPieceSamples);
    hostFades = fadesAt(static_cast<double>(hostRate));
    spliceLength = samplesOf(spliceSeconds, hostRate);
    tunerMuteLength = samplesOf(tunerMuteSeconds, hostRate);
    tickLength = samplesOf(tickSeconds, hostRate);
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
    pathSwitch.reset();
    prepareFinishing();
    tunerMute.jumpTo(controls.mute ? 1.0 : 0.0);

    int factor = wantedFactor(controls);
    OversamplingConfiguration* configuration = nullptr;
    if (factor > 1)
    {
        try
        {
            configuration = buildOversamplingConfiguration(filterSpec, factor, hostRate,
                                                           static_cast<std::uint64_t>(maxPiece), {},
                                                           wantedDivision(controls, factor))
                                .release();
        }
        catch (const std::bad_alloc&)
        {
            factor = 1; // play at the host rate; the ticks ask the worker again
        }
    }
    beginPath(configuration, factor, true);

    dryDelay.clear();
    for (auto& d : pathDelays)
        d.clear();
    bypassMix.jumpTo(bypassed ? 1.0 : 0.0);
}

//==============================================================================
// Members, knobs and levels, from the controls as last read.

AmpEngine::Members AmpEngine::wantedMembers(const ControlSnapshot& s)
{
    return {s.drive.member, s.preamp.member, s.powerAmp.member};
}

AmpEngine::Members AmpEngine::selectedMembers(const ChannelChain& chain)
{
    return {chain.driveFades.member[static_cast<size_t>(chain.driveFades.selected())],
            chain.preampFades.member[static_cast<size_t>(chain.preampFades.selected())],
            chain.powerAmpFades.member[static_cast<size_t>(chain.powerAmpFades.selected())]};
}

// A member's knob positions as its circuit takes them (a channel without a
// Volume in circuit gets the pot's end stop).
std::array<double, 5> AmpEngine::knobTargets(const ControlSnapshot& controls, Section section, int member)
{
    const auto m = static_cast<size_t>(member);
    switch (section)
    {
    case Section::drive:
    {
        const DriveKnobs& k = controls.driveKnobs[m];
        return {knobToUnit(k.gain), knobToUnit(k.tone), 0.0, 0.0, 0.0};
    }
    case Section::preamp:
    {
        const PreampKnobPositions p = preampKnobPositions(controls.preampKnobs[m], preampChannels()[m]);
        return {p.gain, p.bass, p.middle, p.treble, p.volume};
    }
    case Section::powerAmp:
        break;
    }
    const PowerAmpKnobs& k = controls.powerAmpKnobs[m];
    return {knobToUnit(k.master), knobToUnit(k.presence), knobToUnit(k.depth), 0.0, 0.0};
}

double AmpEngine::levelTarget(Section section, int member) const
{
    const auto m = static_cast<size_t>(member);
    switch (section)
    {
    case Section::drive:
        return knobToUnit(controls.driveKnobs[m].level);
    case Section::preamp:
        return applyTaper(taperAudio, knobToUnit(controls.preampKnobs[m].level));
    case Section::powerAmp:
        break;
    }
    return applyTaper(taperLevel, knobToUnit(controls.powerAmpKnobs[m].level));
}

//==============================================================================
// Circuit builders: a slot as the member it holds, at its glide's positions,
// at the rate of the path it belongs to.

void AmpEngine::buildDrive(ChannelChain& chain, size_t slot, double rate, bool fromRest)
{
    const auto& a = chain.driveFades.knobs[slot].applied;
    chain.drive[slot].update(static_cast<DriveType>(chain.driveFades.member[slot]), a[0], a[1], rate,
                             fromRest);
}

void AmpEngine::buildPreamp(ChannelChain& chain, size_t slot, double rate, bool fromRest)
{
    const PreampChannel& channel = preampChannels()[static_cast<size_t>(chain.preampFades.member[slot])];
    const auto& a = chain.preampFades.knobs[slot].applied;
    setupPreamp(channel, PreampKnobPositions{a[0], a[1], a[2], a[3], a[4]}, rate, chain.preamp[slot],
                fromRest);
}

void AmpEngine::buildPowerAmp(ChannelChain& chain, size_t slot, double rate, bool fromRest)
{
    PowerAmpStage& stage = chain.powerAmp[slot];
    powerAmpDesign.tubeTypeCode = chain.powerAmpFades.member[slot] == 1 ? el34TubeCode : sixL6TubeCode;
    stage.loadDesign(powerAmpDesign);
    const auto& a = chain.powerAmpFades.knobs[slot].applied;
    stage.update(a[0], a[1], a[2], rate, fromRest);
    stage.levelGain = 1.0; // the chain applies the Level, so that it can glide
}

// Every section of a chain from rest as the given members, with the gains
// and switches as they stand. Knob glides continue from glidesFrom's slots
// for the members they hold (a path beside the running one, a restart after a
// fault); otherwise they start settled at the members' knobs. With fadeIn the
// chain warms up unheard and fades in (after a fault); otherwise it is heard
// at once (a fresh path, which fades in as a whole).
void AmpEngine::restartChain(ProcessingPath& path, ChannelChain& chain, bool fadeIn, const Members& m,
                             const ChannelChain* glidesFrom)
{
    const int members[3] = {m.drive, m.channel, m.tube};
    std::array<KnobGlide<5>, 3> glides;
    for (int s = 0; s < 3; ++s)
    {
        auto& g = glides[static_cast<size_t>(s)];
        g.target = knobTargets(static_cast<Section>(s), members[s]);
        g.settle();
        if (glidesFrom != nullptr)
        {
            const SectionFades& from = fadesOf(const_cast<ChannelChain&>(*glidesFrom), s);
            const auto slot = static_cast<size_t>(from.selected());
            if (from.member[slot] == members[s])
                g = from.knobs[slot];
        }
    }
    const double rate = path.stageRate;
    for (int s = 0; s < 3; ++s)
    {
        SectionFades& f = fadesOf(chain, s);
        f.cancelHandover();
        const auto slot = static_cast<size_t>(f.playing);
        f.member[slot] = members[s];
        f.knobs[slot] = glides[static_cast<size_t>(s)];
        f.level[slot].jumpTo(levelTarget(static_cast<Section>(s), members[s]));
    }
    buildDrive(chain, static_cast<size_t>(chain.driveFades.playing), rate, true);
    buildPreamp(chain, static_cast<size_t>(chain.preampFades.playing), rate, true);
    buildPowerAmp(chain, static_cast<size_t>(chain.powerAmpFades.playing), path.powerAmpRate, true);
    chain.driveFades.setOnAtOnce(controls.drive.on);
    chain.preampFades.setOnAtOnce(controls.preamp.on);
    chain.powerAmpFades.setOnAtOnce(controls.powerAmp.on);
    chain.inputGain.jumpTo(controls.inputGain);
    chain.outputGain.jumpTo(controls.outputGain);
    if (fadeIn)
        chain.restartGate(path.settings.powerAmpFades);
    else
        chain.gate.jumpTo(1.0);
}

//==============================================================================
// Paths. A path at a new factor, rate or mode: its chains start from rest at
// its stage rate, with the members and knobs the controls ask for. At once
// (prepare, the start of a render, the return from one) it replaces the
// running path; otherwise it runs beside it, unheard through its warm-up,
// then crossfades in, so a new mode and a new channel arriving together play
// as one transition.
void AmpEngine::beginPath(OversamplingConfiguration* configuration, int factor, bool atOnce)
{
    const int division = configuration != nullptr ? configuration->division : 1;
    ProcessingPath& path = atOnce ? activePath() : incomingPath();
    if (path.configuration != nullptr)
        designer.retire(std::exchange(path.configuration, nullptr));
    path.configuration = configuration;
    path.hostRate = hostRate;
    path.stageRate = static_cast<double>(hostRate) * factor;
    path.powerAmpRate = path.stageRate / division;
    path.settings.fades = fadesAt(path.stageRate);
    path.settings.powerAmpFades = fadesAt(path.powerAmpRate);
    path.mode = std::clamp(controls.mode, 0, 2);
    path.chainsInUse = routeFor(path.mode, hostChannels).processed;
    const Members members = wantedMembers(controls);
    const ChannelChain* glidesFrom = atOnce ? nullptr : &activePath().chains[0];
    for (auto& chain : path.chains)
        restartChain(path, chain, false, members, glidesFrom);
    path.fault = {};

    PathSwitch& s = pathSwitch;
    if (atOnce)
    {
        if (twoPathsRun())
            abandonIncoming();
        s.reset(); // the new path plays at its own delay from its first sample
        setLatency(pathLatency(path));
        return;
    }
    s.phase = PathSwitch::Phase::warming;
    s.mix.jumpTo(0.0);
    s.mix.glideAfter(hostFades.warmup, 1.0, hostFades.crossfade);
    s.settleShift.jumpTo(0.0);
    // A longer delay: the running path glides to it while the new one warms
    // up, so the two are in step when the fade begins; it is declared then.
    s.oldDelayed = pathLatency(path) > pathLatency(activePath());
    if (s.oldDelayed)
    {
        s.oldShift.jumpTo(0.0);
        s.oldShift.glideTo(1.0, std::max(1, hostFades.warmup));
        setLatency(pathLatency(path));
    }
}

int AmpEngine::pathLatency(const ProcessingPath& path)
{
    return path.configuration != nullptr ? path.configuration->latencySamples : 0;
}

// The incoming path is dropped; the running one plays on at its own delay.
void AmpEngine::abandonIncoming()
{
    ProcessingPath& dropped = incomingPath();
    if (dropped.configuration != nullptr)
        designer.retire(std::exchange(dropped.configuration, nullptr));
    pathSwitch.reset();
    setLatency(pathLatency(activePath()));
}

// The fade has ended: the new path plays alone. A shorter delay than it was
// faded in at glides to its own from here (settling), declared now.
void AmpEngine::finishPath()
{
    const int lateNew = std::max(0, pathLatency(activePath()) - pathLatency(incomingPath()));
    ProcessingPath& old = activePath();
    active = 1 - active;
    if (old.configuration != nullptr)
        designer.retire(std::exchange(old.configuration, nullptr));
    PathSwitch& s = pathSwitch;
    s.oldDelayed = false;
    s.mix.jumpTo(0.0);
    if (lateNew > 0)
    {
        s.phase = PathSwitch::Phase::settling;
        s.settleDelay = lateNew;
        s.settleShift.jumpTo(1.0);
        s.settleShift.glideTo(0.0, spliceLength);
    }
    else
        s.phase = PathSwitch::Phase::steady;
    setLatency(pathLatency(activePath()));
}

void AmpEngine::advancePathSwitch()
{
    PathSwitch& s = pathSwitch;
    switch (s.phase)
    {
    case PathSwitch::Phase::steady:
        break;
    case PathSwitch::Phase::warming:
        if (s.mix.waiting())
            break;
        s.phase = PathSwitch::Phase::fading;
        [[fallthrough]];
    case PathSwitch::Phase::fading:
        if (!s.mix.moving() && s.mix.value == 1.0)
            finishPath();
        break;
    case PathSwitch::Phase::settling:
        if (!s.settleShift.moving() && s.settleShift.value == 0.0)
            s.phase = PathSwitch::Phase::steady;
        break;
    }
}

// 0 "Mono - Left", 1 "Mono - Right", 2 "Auto". A mono bus has no right
// channel: "Mono - Right" then processes the one channel there is.
AmpEngine::Route AmpEngine::routeFor(int mode, int channels)
{
    const int n = std::clamp(channels, 1, 2);
    if (mode == 2)
        return {0, n};
    return {std::min(mode, n - 1), 1};
}

// Whether a tick could begin, end or drop a path: then pieces end at ticks.
bool AmpEngine::pathMayChange(const ControlSnapshot& s) const
{
    return pathSwitch.phase != PathSwitch::Phase::steady || renderStartPending || pathWanted(s);
}

// The running path is not the one the controls ask for (its factor, rate or
// routing differ).
bool AmpEngine::pathWanted(const ControlSnapshot& s) const
{
    const ProcessingPath& running = activePath();
    const Route wanted = routeFor(std::clamp(s.mode, 0, 2), hostChannels);
    const Route now = routeFor(running.mode, hostChannels);
    const int factor = wantedFactor(s);
    return running.factor() != factor || running.division() != wantedDivision(s, factor) ||
           running.hostRate != hostRate || wanted.first != now.first || wanted.processed != now.processed;
}

void AmpEngine::followPath()
{
    // A render that is starting plays at its factor from its first sample,
    // whatever change was under way.
    const bool offline = controls.offline;
    const bool renderStart = offline && renderStartPending;
    renderStartPending = false;

    const int factor = wantedFactor(controls);
    const int division = wantedDivision(controls, factor);
    // Back from a render without a new prepare: an offline factor (32x and
    // up) has no place on the realtime thread. The amp drops to the host rate
    // at once, then fades into the live factor as soon as it is designed.
    if (!offline && activePath().factor() > maximumLiveFactor && factor <= maximumLiveFactor)
    {
        beginPath(nullptr, 1, true);
        return;
    }
    if (pathSwitch.phase != PathSwitch::Phase::steady && !renderStart)
        return; // one change of path (and its glide of delay) at a time; a newer wish is taken up after it
    const ProcessingPath& running = activePath();
    const Route wanted = routeFor(std::clamp(controls.mode, 0, 2), hostChannels);
    const Route now = routeFor(running.mode, hostChannels);
    if (running.factor() == factor && running.division() == division && running.hostRate == hostRate &&
        wanted.first == now.first && wanted.processed == now.processed)
    {
        if (renderStart && twoPathsRun())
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
            auto* c =
                buildOversamplingConfiguration(filterSpec, factor, hostRate, block, {}, division).release();
            beginPath(c, factor, renderStart);
        }
        catch (const std::bad_alloc&)
        {
        }
        return;
    }
    designer.request(factor, hostRate, block, division);
    if (designsHeld)
        return;
    if (OversamplingConfiguration* c = designer.takeFinished())
    {
        if (c->matches(factor, hostRate, block, division))
            beginPath(c, factor, false);
        else
            designer.retire(c);
    }
}

//==============================================================================
// Sections. Each selected slot's glide steps toward its member's knobs; a new
// member builds the free slot and hands over after its warm-up. Only one
// handover per section runs at a time, and none while a path changes or a
// new one is wanted; a selection that arrives meanwhile waits (a new path
// takes it up itself).
void AmpEngine::followSection(Section section)
{
    const int s = static_cast<int>(section);
    const int wanted = section == Section::drive    ? controls.drive.member
                       : section == Section::preamp ? controls.preamp.member
                                                    : controls.powerAmp.member;
    ProcessingPath& path = activePath();
    const SectionFades& heard = fadesOf(path.chains[0], s);
    // A member about to be replaced keeps its knobs: turning it while it
    // waits to go would only be heard as the old circuit changing.
    const bool pending = heard.member[static_cast<size_t>(heard.selected())] != wanted;
    for (int p = 0; p < 2; ++p)
    {
        if (!pathRunning(p) || (p == active && pending))
            continue;
        for (auto& chain : paths[static_cast<size_t>(p)].chains)
        {
            SectionFades& f = fadesOf(chain, s);
            const auto slot = static_cast<size_t>(f.selected());
            f.knobs[slot].target = knobTargets(section, f.member[slot]);
        }
    }
    if (!pending)
        return;
    // A new path (beside this one, or wanted and being designed) takes the
    // new member itself.
    bool busy = twoPathsRun() || pathWanted(controls);
    for (auto& chain : path.chains)
        busy = busy || fadesOf(chain, s).phase() != SectionFades::Phase::steady;
    if (busy)
        return;

    for (int set = 0; set < 2; ++set)
    {
        ChannelChain& chain = path.chains[static_cast<size_t>(set)];
        SectionFades& f = fadesOf(chain, s);
        const bool inUse = chainInUse(path, set);
        const auto slot = static_cast<size_t>(inUse ? f.incoming() : f.playing);
        f.member[slot] = wanted;
        f.knobs[slot].target = knobTargets(section, wanted);
        f.knobs[slot].settle();
        switch (section)
        {
        case Section::drive:
            buildDrive(chain, slot, path.stageRate, true);
            break;
        case Section::preamp:
            buildPreamp(chain, slot, path.stageRate, true);
            break;
        case Section::powerAmp:
            buildPowerAmp(chain, slot, path.powerAmpRate, true);
            break;
        }
        const double level = levelTarget(section, wanted);
        if (inUse)
            f.beginHandover(level,
                            section == Section::powerAmp ? path.settings.powerAmpFades : path.settings.fades);
        else
            f.level[slot].jumpTo(level); // a channel nobody hears changes at once
    }
}

// One tick of the knob glides: each step refreshes the selected circuit (the
// incoming one during a handover) of every chain of every running path.
void AmpEngine::advanceGlides()
{
    for (int p = 0; p < 2; ++p)
    {
        if (!pathRunning(p))
            continue;
        ProcessingPath& path = paths[static_cast<size_t>(p)];
        for (auto& chain : path.chains)
        {
            const auto slot = [](const SectionFades& f) { return static_cast<size_t>(f.selected()); };
            if (const auto d = slot(chain.driveFades); chain.driveFades.knobs[d].advance(glideStepPerTick))
                buildDrive(chain, d, path.stageRate, false);
            else
                chain.drive[d].settle(); // the pedal's Gain has stopped gliding
            if (const auto q = slot(chain.preampFades); chain.preampFades.knobs[q].advance(glideStepPerTick))
                buildPreamp(chain, q, path.stageRate, false);
            if (const auto w = slot(chain.powerAmpFades);
                chain.powerAmpFades.knobs[w].advance(glideStepPerTick))
                buildPowerAmp(chain, w, path.powerAmpRate, false);
        }
    }
}

// Gains, levels and switches become the chains' targets; a chain nobody hears
// takes them at once.
void AmpEngine::followTargets(ProcessingPath& path)
{
    const double in = controls.inputGain;
    const double out = controls.outputGain;
    const bool on[3] = {controls.drive.on, controls.preamp.on, controls.powerAmp.on};
    // The power amp and Output run at the power amp's rate.
    const FadeLengths& front = path.settings.fades;
    const FadeLengths& back = path.settings.powerAmpFades;
    for (int set = 0; set < 2; ++set)
    {
        ChannelChain& chain = path.chains[static_cast<size_t>(set)];
        const bool heard = chainInUse(path, set);
        const auto follow = [&](LinearRamp& ramp, double target, const FadeLengths& fades)
        {
            if (heard)
                ramp.glideTo(target, fades.gainRamp);
            else
                ramp.jumpTo(target);
        };
        follow(chain.inputGain, in, front);
        follow(chain.outputGain, out, back);
        for (int s = 0; s < 3; ++s)
        {
            SectionFades& f = fadesOf(chain, s);
            const auto slot = static_cast<size_t>(f.selected());
            const FadeLengths& fades = s == 2 ? back : front;
            follow(f.level[slot], levelTarget(static_cast<Section>(s), f.member[slot]), fades);
            if (heard)
                f.setOn(on[s], fades);
            else
                f.setOnAtOnce(on[s]);
        }
    }
}

// A chain that produced a non-finite sample (its circuit state may hold it
// for good) restarts from rest as what it was playing and fades back in.
void AmpEngine::checkFaults(ProcessingPath& path)
{
    for (int set = 0; set < 2; ++set)
    {
        auto& chain = path.chains[static_cast<size_t>(set)];
        if (path.fault[static_cast<size_t>(set)] || (chainInUse(path, set) && !chain.stateIsFinite()))
        {
            restartChain(path, chain, true, selectedMembers(chain), &chain);
            path.restartChannel(set);
            path.fault[static_cast<size_t>(set)] = false;
        }
    }
}

// The order of a control tick, in one place:
//  1. the path switch moves on: a fade that has ended hands over (its
//     latency declared), a glide of delay that has ended is over;
//  2. the path follows the factor, rate and "Processing Mode" asked for (a
//     new path begins beside the running one, or at once for a render start
//     or a return from one);
//  3. the knob glides step, refreshing each selected circuit slot;
//  4. each section takes its knobs and member: a new member builds the free
//     slot and begins its handover (waiting while another handover or a path
//     change runs);
//  5. gains, Levels and switches become targets of every running chain;
//     handovers that have ended finish;
//  6. a chain that went non-finite restarts;
//  7. after the amp: the gate, the cabinet and the tuner's mute.
// Path actions (1, 2) happen only at a tick that starts a piece; pieces end
// at ticks whenever one could be due (pathMayChange).
void AmpEngine::tick(int offset, bool pathActions)
{
    if (pathActions)
    {
        advancePathSwitch();
        followPath();
    }
    advanceGlides();
    followSection(Section::drive);
    followSection(Section::preamp);
    followSection(Section::powerAmp);
    for (int p = 0; p < 2; ++p)
    {
        if (!pathRunning(p))
            continue;
        ProcessingPath& path = paths[static_cast<size_t>(p)];
        followTargets(path);
        for (auto& chain : path.chains)
            for (SectionFades* f : {&chain.driveFades, &chain.preampFades, &chain.powerAmpFades})
                if (f->handoverComplete())
                    f->finishHandover();
    }
    for (int p = 0; p < 2; ++p)
        if (pathRunning(p))
            checkFaults(paths[static_cast<size_t>(p)]);
    followFinishing(offset);
}

bool AmpEngine::settled(const ControlSnapshot& s) const
{
    if (pathMayChange(s))
        return false;
    const Members wanted = wantedMembers(s);
    for (const auto& chain : activePath().chains)
    {
        const SectionFades* fades[3] = {&chain.driveFades, &chain.preampFades, &chain.powerAmpFades};
        for (int k = 0; k < 3; ++k)
        {
            const SectionFades& f = *fades[k];
            const auto& glide = f.knobs[static_cast<size_t>(f.playing)];
            if (f.handover || glide.applied != knobTargets(s, static_cast<Section>(k),
                                                           f.member[static_cast<size_t>(f.playing)]))
                return false;
        }
    }
    const Members heard = selectedMembers(activePath().chains[0]);
    return heard.drive == wanted.drive && heard.channel == wanted.channel && heard.tube == wanted.tube;
}

//==============================================================================
// After the amp: the gate and the cabinet, at the host rate.

CabinetWish AmpEngine::cabinetWish() const
{
    CabinetWish wish;
    wish.source = controls.cabinet.source;
    wish.lowCutHz = controls.cabinet.lowCutHz;
    wish.highCutHz = controls.cabinet.highCutHz;
    wish.hostRate = static_cast<std::uint32_t>(hostRate);
    wish.userRevision = controls.cabinet.userRevision;
    // The knobs' microphone stands in front of a built-in cabinet only;
    // unmoved from the cabinet's own place, the design is the cabinet's own.
    const auto& c = controls.cabinet;
    wish.placement = builtInMicPlacement(
        wish.source, !c.customMic,
        micMovesOfKnobs(c.micPositionPercent, c.micDistancePercent, c.micAnglePercent, c.microphone));
    return wish;
}

// Not real-time: the gate and the cabinet at the host rate, as the controls are now.
void AmpEngine::prepareFinishing()
{
    gateGain.assign(static_cast<size_t>(maxPiece), 1.0f);
    gate.prepare(static_cast<double>(hostRate));
    gateThreshold = controls.gate.thresholdDb;
    gateRelease = controls.gate.releaseMs;
    gate.setThreshold(gateThreshold);
    gate.setRelease(gateRelease * 0.001);
    gateFadeLength = samplesOf(gateSwitchSeconds, hostRate);
    gateMix.jumpTo(controls.gate.on ? 1.0 : 0.0);
    gateInputGain.jumpTo(controls.inputGain);
    cabinet.prepare(static_cast<std::uint32_t>(hostRate), maxPiece, cabinetWish(), controls.cabinet.on);
}

void AmpEngine::followFinishing(int offset)
{
    // The gate's levels and slope (powers of ten) only when their knobs moved.
    if (const float t = controls.gate.thresholdDb; t != gateThreshold)
        gate.setThreshold(gateThreshold = t);
    if (const float r = controls.gate.releaseMs; r != gateRelease)
        gate.setRelease((gateRelease = r) * 0.001);
    const bool gateOn = controls.gate.on;
    // A restored state switches the gate and the cabinet at once: a project
    // saved without them plays as it did from its first sample.
    const bool restored = std::exchange(restorePending, false);
    if (gateOn && gateMix.value == 0.0 && !gateMix.moving())
    {
        gate.reset(); // starts open; it closes after its hold if nothing plays
        gateInputGain.jumpTo(controls.inputGain);
    }
    if (restored)
        gateMix.jumpTo(gateOn ? 1.0 : 0.0);
    else
        gateMix.glideTo(gateOn ? 1.0 : 0.0, gateFadeLength);
    gateInputGain.glideTo(controls.inputGain, hostFades.gainRamp);
    cabinet.tick(offset, cabinetWish(), controls.cabinet.on, controls.offline, restored);
    tunerMute.glideTo(controls.mute ? 1.0 : 0.0, tunerMuteLength);
}

// The gate's gain for `count` samples from `offset`: one gain for every
// processed channel, from the loudest of their inputs.
void AmpEngine::runGate(const float* const* detector, int sources, int offset, int count)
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
void AmpEngine::process(float* const* channels, int n, int len, bool bypass, ControlSource& source)
{
    // Bypass fades to the delayed dry signal at once; coming back, the chains
    // (stale after the pause) first run unheard until they have caught up.
    bypassed = bypass;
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

    n = std::min(n, 2);
    if (n < 1 || len < 1)
        return;
    hostChannels = n;
    currentSource = &source;
    for (auto& path : paths)
        path.chainsInUse = routeFor(path.mode, hostChannels).processed;

    for (int pos = 0; pos < len;)
    {
        readControls(source);
        int count = std::min(maxPiece, len - pos);
        if (pathMayChange())
            count = std::min(count, untilTick == 0 ? tickLength : untilTick);
        float* all[2] = {channels[0] + pos, n > 1 ? channels[1] + pos : nullptr};
        processPiece(all, n, count);
        pos += count;
    }
}

// One piece of at most maxPiece host samples. all: the n host channels. Each
// running path processes the channels of its own mode; their outputs, each
// on every channel, are mixed.
void AmpEngine::processPiece(float* const* all, int n, int count)
{
    // A tick on the piece's first sample comes first: it may begin or end a path.
    if (untilTick == 0)
    {
        tick(0, true);
        untilTick = tickLength;
    }
    const bool twoPaths0 = twoPathsRun();
    const Route route = routeFor(activePath().mode, n);
    const int first = route.first;
    const int processed = route.processed;
    const Route incomingRoute = twoPaths0 ? routeFor(incomingPath().mode, n) : route;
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
    if (taps != nullptr)
    {
        float inputLevel = 0.0f;
        for (int c = first; c < first + processed; ++c)
            for (int i = 0; i < count; ++i)
                inputLevel = std::max(inputLevel, std::abs(all[c][i]));
        taps->input(all[first], count, inputLevel * controls.inputGain);
    }

    // The gate's detector: the processed channels' input, delayed like the dry signal.
    const float* detector[2] = {dryOutput[static_cast<size_t>(first)].data(),
                                processed > 1 ? dryOutput[1].data() : nullptr};
    gateUsed = false;

    float* const* chainChannels = all + first;
    const bool chainsRun = bypassMix.value < 1.0 || bypassMix.moving();
    const bool twoPaths = twoPaths0 && chainsRun;
    if (chainsRun)
    {
        activePath().beginPiece(chainChannels, processed, count);
        if (twoPaths)
            incomingPath().beginPiece(all + incomingRoute.first, incomingRoute.processed, count);
    }

    // The chains run between control ticks, every channel over the same run,
    // so a tick acts at the same host sample in all of them.
    for (int offset = 0; offset < count;)
    {
        if (untilTick == 0)
        {
            readControls(*currentSource);
            tick(offset, false);
            untilTick = tickLength;
        }
        const int run = std::min(count - offset, untilTick);
        runGate(detector, processed, offset, run);
        if (chainsRun)
        {
            activePath().runSegment(processed, offset, run, pairForms);
            if (twoPaths)
                incomingPath().runSegment(incomingRoute.processed, offset, run, pairForms);
        }
        offset += run;
        untilTick -= run;
    }

    const bool settling = pathSwitch.phase == PathSwitch::Phase::settling;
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
        if (twoPaths0 || settling)
            for (int c = 0; c < n; ++c)
                line.write(c, all[c], count);
        if (settling)
            for (int i = 0; i < count; ++i)
            {
                const double u = pathSwitch.settleShift.next();
                for (int c = 0; c < n; ++c)
                    all[c][i] = line.at(c, i, u * pathSwitch.settleDelay);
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
    if (taps != nullptr)
        taps->output(outputLevel);
}

// The crossfade of two paths, aligned: the one with the shorter delay is
// delayed by the difference, so the fade is between the same moments of the
// signal. A longer new delay is reached while the new path warms up (the
// running path glides to it: beginPath); a shorter one after the takeover
// (settling).
void AmpEngine::mixPaths(float* const* running, float* const* incoming, int channels, int count)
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
    PathSwitch& s = pathSwitch;
    for (int i = 0; i < count; ++i)
    {
        const double w = s.mix.next();
        const double v = s.oldDelayed ? s.oldShift.next() : 0.0;
        for (int c = 0; c < channels; ++c)
        {
            const double a = v == 0.0 ? running[c][i] : oldLine.at(c, i, v * lateOld);
            const double b = lateNew > 0 ? newLine.at(c, i, 1.0 * lateNew) : incoming[c][i];
            running[c][i] = static_cast<float>((1.0 - w) * a + w * b);
        }
    }
}
