/*
 * Checks what parameter changes ask of the engine, by way of the processor's control snapshot. The
 * first test is driven by a table: each case lists parameter steps and a check, and the test plays
 * one block, applies the steps in order and reads the snapshot without processing again, so it
 * sees requests and not glided values. The other tests compare a new instance with a default
 * ControlSnapshot, pin the knob mapping, and process silence to let the preamp section hand over
 * and glide. There the processed sample count is the only clock.
 */
#include "ProcessorTestSupport.h"

#include "models/Taper.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>

namespace
{
JuceRuntime runtime;

// What the engine reads at its next tick, beside what plays.
struct Snapshot
{
    ControlSnapshot controls;
    // snapshot() fills this struct by position and these three are all int, so a changed order
    // here would swap them without a compile error.
    int driveType, preampChannel, powerAmpType;
};

Snapshot snapshot(const VantoriaAudioProcessor& p)
{
    return {p.controlSnapshot(), p.selectedDriveType(), p.selectedPreampChannel(), p.selectedPowerAmpType()};
}

// A processor that has played a block after preparation.
std::unique_ptr<VantoriaAudioProcessor> cleanProcessor()
{
    auto p = makePreparedProcessor();
    // One block of silence with 16 samples per channel; the cases that expect isSettled() to stay
    // true rely on this starting point.
    juce::AudioBuffer<float> buffer(2, 16);
    buffer.clear();
    process(*p, buffer);
    return p;
}

// One write through setParameter. The value is in the parameter's own units, such as 80 for a
// level, -48 for a threshold, or the index for a choice, and not normalised to 0..1.
struct Step
{
    const char* id;
    float value;
};

struct ChangeCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<Step> steps;
    // A plain function pointer, so only lambdas without captures fit; all they need comes in
    // through the two arguments.
    void (*check)(const Snapshot&, const VantoriaAudioProcessor&);
};

// The cases build on a new instance's defaults, where TS, CH1 and 6L6 are on. Members count from 0
// within their group, so SD and EL34 are 1 and CH4 is 3. The playing member is the one most
// recently switched on among those still on: after CH2, CH4, CH3 on and CH3 off, CH4 is the latest
// left, hence 3. Gains are 10^(dB/20), so -30 dB gives 0.031623.
const ChangeCase changeCases[] = {
    {"sdOnSelectsSdEvenWithTsStillOn",
     {{"SD", 1}},
     [](const Snapshot& s, const VantoriaAudioProcessor&)
     {
         EXPECT_EQ(s.driveType, 1);
         EXPECT_EQ(s.controls.drive.member, 1);
     }},
    {"playingMemberSwitchedOffHandsBackToTheOneStillOn",
     {{"SD", 1}, {"SD", 0}},
     [](const Snapshot& s, const VantoriaAudioProcessor&)
     { EXPECT_EQ(s.controls.drive.member, 0); }}, // "TS" is still lit, so it plays again
    {"lastMemberSwitchedOffKeepsPlaying",
     {{"SD", 1}, {"TS", 0}, {"SD", 0}},
     [](const Snapshot& s, const VantoriaAudioProcessor&) { EXPECT_EQ(s.driveType, 1); }},
    {"channelHandsBackToTheMostRecentStillOn",
     {{"CH2", 1}, {"CH4", 1}, {"CH3", 1}, {"CH3", 0}},
     [](const Snapshot& s, const VantoriaAudioProcessor&) { EXPECT_EQ(s.controls.preamp.member, 3); }},
    {"switchingOffAMemberThatDoesNotPlayChangesNothing",
     {{"EL34", 1}, {"6L6", 0}},
     [](const Snapshot& s, const VantoriaAudioProcessor&) { EXPECT_EQ(s.controls.powerAmp.member, 1); }},
    {"selectionSwitchedOffChangesNothing",
     {{"CH1", 0}, {"TS", 0}, {"6L6", 0}},
     [](const Snapshot& s, const VantoriaAudioProcessor& p)
     {
         // Each step switches off the only lit member of its group. The selection stays where it
         // was, so there is nothing to hand over and the processor remains settled.
         EXPECT_EQ(s.controls.preamp.member, 0);
         EXPECT_EQ(s.controls.drive.member, 0);
         EXPECT_EQ(s.controls.powerAmp.member, 0);
         EXPECT_TRUE(p.isSettled());
     }},
    {"mostRecentChannelSwitchedOnWins",
     {{"CH3", 1}, {"CH2", 1}},
     [](const Snapshot& s, const VantoriaAudioProcessor& p)
     {
         // CH1 and CH3 are lit as well; CH2 wins because it came last, not because of its place in
         // the group.
         EXPECT_EQ(s.controls.preamp.member, 1);
         EXPECT_FALSE(p.isSettled()); // until the next tick hands over
     }},
    {"el34SelectsTubeTypeOne",
     {{"EL34", 1}},
     [](const Snapshot& s, const VantoriaAudioProcessor&) { EXPECT_EQ(s.controls.powerAmp.member, 1); }},
    {"knobsReachTheirMembersRecords",
     {{"Drive SD Level", 80},
      {"Drive TS Gain", 70},
      {"Preamp CH2 Level", 100},
      {"Preamp CH4 Treble", 10},
      {"Poweramp EL34 Level", 90},
      {"Poweramp 6L6 Depth", 0}},
     [](const Snapshot& s, const VantoriaAudioProcessor&)
     {
         const auto& c = s.controls;
         EXPECT_EQ(c.driveKnobs[1].level, 80);
         EXPECT_EQ(c.driveKnobs[0].gain, 70);
         // Still at the default: the 80 written to SD's level must not reach TS, whose record is
         // index 0.
         EXPECT_EQ(c.driveKnobs[0].level, 50);
         EXPECT_EQ(c.preampKnobs[1].level, 100);
         EXPECT_EQ(c.preampKnobs[3].treble, 10);
         EXPECT_EQ(c.preampKnobs[3].middle, 50);
         EXPECT_EQ(c.powerAmpKnobs[1].level, 90);
         EXPECT_EQ(c.powerAmpKnobs[0].depth, 0);
         EXPECT_EQ(c.powerAmpKnobs[0].master, 30);
     }},
    {"switchesFactorModeCabinetAndGate",
     {{"Preamp On", 0},
      {"Oversampling", 8},
      {"Oversampling Offline", 2},
      {"Processing Mode", 2},
      {"Cab On", 0},
      {"Cab", 3},
      {"Cab Low Cut", 120},
      {"Gate On", 1},
      {"Gate Threshold", -48}},
     [](const Snapshot& s, const VantoriaAudioProcessor&)
     {
         const auto& c = s.controls;
         EXPECT_FALSE(c.preamp.on);
         EXPECT_TRUE(c.drive.on);
         EXPECT_EQ(c.oversampling, 8);
         // The parameter holds choice index 2, "Offline - 64x", while the snapshot carries the
         // factor itself. "Oversampling" is an integer parameter, so its 8 arrives as it is.
         EXPECT_EQ(c.offlineFactor, 64);
         EXPECT_FALSE(c.offline);
         EXPECT_EQ(c.mode, 2);
         EXPECT_FALSE(c.cabinet.on);
         EXPECT_EQ(c.cabinet.source, 3);
         EXPECT_FLOAT_EQ(c.cabinet.lowCutHz, 120.0f);
         EXPECT_TRUE(c.gate.on);
         EXPECT_FLOAT_EQ(c.gate.thresholdDb, -48.0f);
     }},
    {"inputAtMinusThirtyDecibels",
     {{"Input", -30}},
     [](const Snapshot& s, const VantoriaAudioProcessor&)
     { EXPECT_NEAR(s.controls.inputGain, 0.031623f, 1e-6f); }},
    {"outputAtPlusThirtyDecibels",
     {{"Output", 30}},
     [](const Snapshot& s, const VantoriaAudioProcessor&)
     { EXPECT_NEAR(s.controls.outputGain, 31.6228f, 1e-3f); }},
    {"inputBackAtZeroIsExactlyUnity",
     {{"Input", 12}, {"Input", 0}},
     [](const Snapshot& s, const VantoriaAudioProcessor&) { EXPECT_EQ(s.controls.inputGain, 1.0f); }},
};

class ParameterChanged : public ::testing::TestWithParam<ChangeCase>
{
};
} // namespace

TEST_P(ParameterChanged, reachesTheControlSnapshot)
{
    // A new processor for each case, as the steps count on the defaults and on the order of
    // switching.
    auto p = cleanProcessor();
    for (const auto& step : GetParam().steps)
        setParameter(*p, step.id, step.value);
    GetParam().check(snapshot(*p), *p);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParameterChanged, ::testing::ValuesIn(changeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A new instance asks the engine for what a default ControlSnapshot holds,
// so the engine's tests, which start from that record, start where the
// plug-in does.
TEST(ControlSnapshotDefaults, areWhatANewInstanceAsksFor)
{
    // Copied into a local, because the temporary processor is destroyed at the end of this
    // statement.
    const ControlSnapshot s = cleanProcessor()->controlSnapshot();
    const ControlSnapshot d;
    EXPECT_EQ(s.inputGain, d.inputGain);
    EXPECT_EQ(s.outputGain, d.outputGain);
    // Only the first entry names std::pair; the others take its type, which works because the
    // three sections share one type.
    for (const auto& [a, b] : {std::pair{s.drive, d.drive}, {s.preamp, d.preamp}, {s.powerAmp, d.powerAmp}})
    {
        EXPECT_EQ(a.member, b.member);
        EXPECT_EQ(a.on, b.on);
    }
    for (size_t i = 0; i < d.driveKnobs.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto &a = s.driveKnobs[i], &b = d.driveKnobs[i];
        // std::tie compares the listed fields as one tuple. A field added to the record is covered
        // only once it is listed on both sides.
        EXPECT_EQ(std::tie(a.gain, a.tone, a.level), std::tie(b.gain, b.tone, b.level));
    }
    for (size_t i = 0; i < d.preampKnobs.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto &a = s.preampKnobs[i], &b = d.preampKnobs[i];
        EXPECT_EQ(std::tie(a.gain, a.bass, a.middle, a.treble, a.volume, a.level),
                  std::tie(b.gain, b.bass, b.middle, b.treble, b.volume, b.level));
    }
    for (size_t i = 0; i < d.powerAmpKnobs.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto &a = s.powerAmpKnobs[i], &b = d.powerAmpKnobs[i];
        EXPECT_EQ(std::tie(a.master, a.level, a.presence, a.depth),
                  std::tie(b.master, b.level, b.presence, b.depth));
    }
    EXPECT_EQ(s.oversampling, d.oversampling);
    EXPECT_EQ(s.offlineFactor, d.offlineFactor);
    EXPECT_EQ(s.offline, d.offline);
    EXPECT_EQ(s.mode, d.mode);
    const auto &c = s.cabinet, &e = d.cabinet;
    EXPECT_EQ(std::tie(c.on, c.source, c.lowCutHz, c.highCutHz, c.userRevision, c.customMic),
              std::tie(e.on, e.source, e.lowCutHz, e.highCutHz, e.userRevision, e.customMic));
    EXPECT_EQ(std::tie(c.micPositionPercent, c.micDistancePercent, c.micAnglePercent, c.microphone),
              std::tie(e.micPositionPercent, e.micDistancePercent, e.micAnglePercent, e.microphone));
    EXPECT_EQ(std::tie(s.gate.on, s.gate.thresholdDb, s.gate.releaseMs),
              std::tie(d.gate.on, d.gate.thresholdDb, d.gate.releaseMs));
    EXPECT_EQ(s.mute, d.mute);
}

TEST(KnobMapping, keepsKnobsStrictlyInsideTheUnitInterval)
{
    // Only the ends are pulled in. Squeezing the whole range would turn 7 into about 0.0709, and
    // the last check would fail.
    EXPECT_FLOAT_EQ(knobToUnit(0), 0.001f);
    EXPECT_FLOAT_EQ(knobToUnit(100), 0.999f);
    EXPECT_FLOAT_EQ(knobToUnit(50), 0.5f);
    EXPECT_FLOAT_EQ(knobToUnit(7), 0.07f);
}

namespace
{
void play(VantoriaAudioProcessor& p, int samples)
{
    juce::AudioBuffer<float> buffer(2, samples);
    buffer.clear();
    process(p, buffer);
}

// A reference into the processor's first channel chain: it shows new values after each processed
// block and is valid only while the processor lives.
const SectionFades& preampOf(const VantoriaAudioProcessor& p)
{
    return p.channelChain(0).preampFades;
}
} // namespace

// A knob glides to its new position on the tick grid (1 % of its travel per
// tick), a new channel hands over, and the Level reaches its circuit's
// output through the audio taper.
TEST(SectionUpdates, knobsGlideAndLevelsFollowTheirTaper)
{
    auto p = cleanProcessor();
    setParameter(*p, "CH2", 1);
    setParameter(*p, "Preamp CH2 Level", 100);
    // At 32 samples a tick this is 150 ticks.
    play(*p, 4800); // past the handover
    EXPECT_EQ(p->selectedPreampChannel(), 1);
    EXPECT_TRUE(p->isSettled());
    const auto& f = preampOf(*p);
    // f.playing is the slot that plays, not a channel number; the slot's member entry names the
    // channel. Look the slot up again after each handover.
    EXPECT_EQ(f.member[static_cast<size_t>(f.playing)], 1);
    // 0.43425 + 0.5605 * 0.999 in float, about 0.994.
    EXPECT_FLOAT_EQ(static_cast<float>(f.level[static_cast<size_t>(f.playing)].value),
                    0.43425f + 0.5605f * 0.999f);

    setParameter(*p, "Preamp CH2 Gain", 77); // 27 % of travel away: 27 ticks
    play(*p, 32 * 10);
    // A knob moved on the playing channel glides within the same slot, so this reference stays the
    // right one to the end of the test.
    const auto& glide = f.knobs[static_cast<size_t>(f.playing)];
    EXPECT_FALSE(p->isSettled());
    // Ten ticks of 0.01 bring the gain from 0.5 to about 0.6, between start and target.
    EXPECT_GT(glide.applied[0], 0.5);
    EXPECT_LT(glide.applied[0], 0.77);
    play(*p, 32 * 20);
    // 10 + 20 = 30 ticks exceed the 27 needed, and the glide must end on the target exactly.
    EXPECT_TRUE(p->isSettled());
    EXPECT_EQ(glide.applied[0], 0.77);
}

TEST(SectionUpdates, channelsThreeAndFourReceiveNoVolume)
{
    auto p = cleanProcessor();
    for (const char* ch : {"CH3", "CH4"})
    {
        setParameter(*p, ch, 1);
        play(*p, 4800); // past the handover to the new channel
        const auto& f = preampOf(*p);
        EXPECT_EQ(p->controlSnapshot().preampKnobs[static_cast<size_t>(p->selectedPreampChannel())].volume,
                  50)
            << ch;                                                                  // the knob is remembered
        // Index 4 is Volume, counting gain, bass, middle and treble first; 0.001 is what
        // knobToUnit gives for 0.
        EXPECT_EQ(f.knobs[static_cast<size_t>(f.playing)].applied[4], 0.001) << ch; // but not applied
    }
    // CH1 has been lit from the start and was not switched off, so this write must make it the
    // playing channel again for its Volume of 50 to arrive as 0.5.
    setParameter(*p, "CH1", 1);
    play(*p, 4800);
    const auto& f = preampOf(*p);
    EXPECT_EQ(f.knobs[static_cast<size_t>(f.playing)].applied[4], 0.5);
}
