/*
 * Checks how a parameter change is recorded before audio runs, and how the next processed block
 * takes it up. The table-driven cases start from a processor with clean flags, apply their steps
 * in order, then compare a snapshot of flags, selections and gains without processing a block in
 * between, since a block would clear the flags. The section tests do process blocks, to see flags
 * return to zero and knob values reach the applied part of a channel record.
 */
#include "ProcessorTestSupport.h"

#include "models/Taper.h"

#include <gtest/gtest.h>

namespace
{
JuceRuntime runtime;

struct Snapshot
{
    // 0 is clean, 1 asks for a refresh after a knob change, and 2 asks for a rebuild after a type
    // or channel change. A pending 2 outranks a later 1: switching "SD" on and then moving its
    // tone knob still leaves 2.
    int driveFlag, preampFlag, powerAmpFlag;
    // Zero-based positions: TS, CH1 and 6L6 are 0, SD and EL34 are 1, and CH4 is 3.
    int driveType, preampChannel, powerAmpType;
    float inputGain, outputGain, driveLevel, preampLevel;
};

Snapshot snapshot(const VantoriaAudioProcessor& p)
{
    const auto& c = p.chainControls();
    const auto& d = p.dirtyFlags();
    // The values fill the struct by position, so this order has to follow the field declarations;
    // two swapped ints would still compile.
    return {d.drive.load(),        d.preamp.load(),           d.powerAmp.load(),
            p.selectedDriveType(), p.selectedPreampChannel(), p.selectedPowerAmpType(),
            c.inputGain.load(),    c.outputGain.load(),       c.driveLevel.load(),
            c.preampLevel.load()};
}

// A processor whose flags are all clean after preparation.
std::unique_ptr<VantoriaAudioProcessor> cleanProcessor()
{
    auto p = makePreparedProcessor();
    juce::AudioBuffer<float> buffer(2, 16);
    buffer.clear();
    // Processing one short block lets the section updates consume whatever preparation left
    // pending, so a flag seen later comes from the test's own steps.
    process(*p, buffer);
    return p;
}

struct Step
{
    const char* id;
    float value;
};

struct ChangeCase
{
    const char* name;
    // Order matters, because the selection depends on which switch was turned on last.
    std::vector<Step> steps;
    // A plain function pointer, so the lambdas in the table cannot capture; all they need arrives
    // through the two arguments.
    void (*check)(const Snapshot&, const VantoriaAudioProcessor&);
};

const ChangeCase changeCases[] = {
    {"sdOnSelectsSdEvenWithTsStillOn",
     {{"SD", 1}},
     [](const Snapshot& s, const VantoriaAudioProcessor&)
     {
         EXPECT_EQ(s.driveType, 1);
         EXPECT_EQ(s.driveFlag, 2);
     }},
    {"playingMemberSwitchedOffHandsBackToTheOneStillOn",
     {{"SD", 1}, {"SD", 0}},
     [](const Snapshot& s, const VantoriaAudioProcessor&)
     {
         EXPECT_EQ(s.driveType, 0); // "TS" is still lit, so it plays again
         EXPECT_EQ(s.driveFlag, 2);
     }},
    {"lastMemberSwitchedOffKeepsPlaying",
     {{"SD", 1}, {"TS", 0}, {"SD", 0}},
     [](const Snapshot& s, const VantoriaAudioProcessor&) { EXPECT_EQ(s.driveType, 1); }},
    {"channelHandsBackToTheMostRecentStillOn",
     {{"CH2", 1}, {"CH4", 1}, {"CH3", 1}, {"CH3", 0}},
     [](const Snapshot& s, const VantoriaAudioProcessor&) { EXPECT_EQ(s.preampChannel, 3); }},
    {"switchingOffAMemberThatDoesNotPlayChangesNothing",
     {{"EL34", 1}, {"6L6", 0}},
     [](const Snapshot& s, const VantoriaAudioProcessor&) { EXPECT_EQ(s.powerAmpType, 1); }},
    {"selectionSwitchedOffChangesNothing",
     {{"CH1", 0}, {"TS", 0}, {"6L6", 0}},
     [](const Snapshot& s, const VantoriaAudioProcessor&)
     {
         EXPECT_EQ(s.preampChannel, 0);
         // With flags of 0, 1 or 2, a zero sum means all three sections are clean.
         EXPECT_EQ(s.driveFlag + s.preampFlag + s.powerAmpFlag, 0);
     }},
    {"mostRecentChannelSwitchedOnWins",
     {{"CH3", 1}, {"CH2", 1}},
     [](const Snapshot& s, const VantoriaAudioProcessor&)
     {
         EXPECT_EQ(s.preampChannel, 1);
         EXPECT_EQ(s.preampFlag, 2);
     }},
    {"el34SelectsTubeTypeOne",
     {{"EL34", 1}},
     [](const Snapshot& s, const VantoriaAudioProcessor&)
     {
         EXPECT_EQ(s.powerAmpType, 1);
         EXPECT_EQ(s.powerAmpFlag, 2);
     }},
    {"selectedDriveLevelActsAtOnceWithoutFlag",
     {{"Drive TS Level", 80}},
     [](const Snapshot& s, const VantoriaAudioProcessor&)
     {
         // The level is a gain read directly from the chain controls, so 80 becomes 0.8 with no
         // section update needed.
         EXPECT_FLOAT_EQ(s.driveLevel, 0.8f);
         EXPECT_EQ(s.driveFlag, 0);
     }},
    {"unselectedDriveLevelIsOnlyStored",
     {{"Drive SD Level", 80}},
     [](const Snapshot& s, const VantoriaAudioProcessor& p)
     {
         // TS is still selected, so its default of 50 stays in force as 0.5 while SD's 80 waits in
         // the knob bank.
         EXPECT_FLOAT_EQ(s.driveLevel, 0.5f);
         EXPECT_EQ(s.driveFlag, 0);
         EXPECT_EQ(p.knobBank().drive[5].load(), 80);
     }},
    {"driveGainRaisesRefresh",
     {{"Drive TS Gain", 70}},
     [](const Snapshot& s, const VantoriaAudioProcessor& p)
     {
         EXPECT_EQ(s.driveFlag, 1);
         EXPECT_EQ(p.knobBank().drive[0].load(), 70);
     }},
    {"knobWhileRebuildPendingKeepsRebuild",
     {{"SD", 1}, {"Drive SD Tone", 20}},
     [](const Snapshot& s, const VantoriaAudioProcessor&) { EXPECT_EQ(s.driveFlag, 2); }},
    {"preampLevelAtHundredGoesThroughAudioTaper",
     {{"Preamp CH1 Level", 100}},
     [](const Snapshot& s, const VantoriaAudioProcessor&)
     {
         // 0.43425 + 0.5605 * 0.999 in float, about 0.994.
         EXPECT_FLOAT_EQ(s.preampLevel, 0.43425f + 0.5605f * 0.999f);
         EXPECT_EQ(s.preampFlag, 0);
     }},
    {"unselectedPreampLevelIsOnlyStored",
     {{"Preamp CH2 Level", 100}},
     [](const Snapshot& s, const VantoriaAudioProcessor& p)
     {
         // CH1 still plays at its default knob of 50, which is 0.5 before the taper.
         EXPECT_FLOAT_EQ(s.preampLevel, applyTaper(taperAudio, 0.5f));
         // Six knobs per channel with level last: CH2's level is 1 * 6 + 5 = 11.
         EXPECT_EQ(p.knobBank().preamp[11].load(), 100);
     }},
    {"preampTrebleRaisesRefresh",
     {{"Preamp CH4 Treble", 10}},
     [](const Snapshot& s, const VantoriaAudioProcessor& p)
     {
         // CH4 is not the selected channel here, yet its treble knob still raises the refresh
         // flag; only level knobs bypass it in the preamp.
         EXPECT_EQ(s.preampFlag, 1);
         EXPECT_EQ(p.knobBank().preamp[3 * 6 + 3].load(), 10);
     }},
    {"everyPowerAmpKnobIncludingLevelRaisesRefresh",
     {{"Poweramp EL34 Level", 90}},
     [](const Snapshot& s, const VantoriaAudioProcessor& p)
     {
         // Unlike the drive and preamp levels, this level goes through the section update, and it
         // raises the flag even though 6L6 is selected.
         EXPECT_EQ(s.powerAmpFlag, 1);
         EXPECT_EQ(p.knobBank().powerAmp[5].load(), 90);
     }},
    {"inputAtMinusThirtyDecibels",
     {{"Input", -30}},
     [](const Snapshot& s, const VantoriaAudioProcessor&) { EXPECT_NEAR(s.inputGain, 0.031623f, 1e-6f); }},
    {"outputAtPlusThirtyDecibels",
     {{"Output", 30}},
     [](const Snapshot& s, const VantoriaAudioProcessor&) { EXPECT_NEAR(s.outputGain, 31.6228f, 1e-3f); }},
    {"inputBackAtZeroIsExactlyUnity",
     {{"Input", 12}, {"Input", 0}},
     [](const Snapshot& s, const VantoriaAudioProcessor&) { EXPECT_EQ(s.inputGain, 1.0f); }},
};

class ParameterChanged : public ::testing::TestWithParam<ChangeCase>
{
};
} // namespace

TEST_P(ParameterChanged, recordsTheChangeAsSpecified)
{
    auto p = cleanProcessor();
    for (const auto& step : GetParam().steps)
        setParameter(*p, step.id, step.value);
    GetParam().check(snapshot(*p), *p);
}

// The case name becomes part of the test name, so it must be unique and limited to letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ParameterChanged, ::testing::ValuesIn(changeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KnobMapping, keepsKnobsStrictlyInsideTheUnitInterval)
{
    // Only the ends are pulled in, 0 to 0.001 and 100 to 0.999; values between are simply divided
    // by 100, as 7 gives 0.07.
    EXPECT_FLOAT_EQ(knobToUnit(0), 0.001f);
    EXPECT_FLOAT_EQ(knobToUnit(100), 0.999f);
    EXPECT_FLOAT_EQ(knobToUnit(50), 0.5f);
    EXPECT_FLOAT_EQ(knobToUnit(7), 0.07f);
}

TEST(SectionUpdates, clearTheirFlagsAndAKnobArrivingLaterStaysPending)
{
    auto p = cleanProcessor();
    setParameter(*p, "Drive TS Gain", 80);
    setParameter(*p, "CH2", 1);
    setParameter(*p, "Poweramp 6L6 Depth", 10);
    juce::AudioBuffer<float> buffer(2, 8);
    buffer.clear();
    process(*p, buffer);
    const auto s = snapshot(*p);
    EXPECT_EQ(s.driveFlag + s.preampFlag + s.powerAmpFlag, 0);
    EXPECT_EQ(s.preampChannel, 1);

    // The update copied CH2's knobs into the applied bytes of its record.
    setParameter(*p, "Preamp CH2 Gain", 77);
    // The channel is already selected and built, so this knob asks for a refresh (1), not a
    // rebuild (2).
    EXPECT_EQ(p->dirtyFlags().preamp.load(), 1);
    process(*p, buffer);
    // Applied values start at byte 8 of the record, with gain first.
    EXPECT_EQ(p->preampChannelRecord(1)[8], 77);
    EXPECT_EQ(p->dirtyFlags().preamp.load(), 0);
}

TEST(SectionUpdates, channelsThreeAndFourReceiveNoVolume)
{
    auto p = cleanProcessor();
    for (const char* ch : {"CH3", "CH4"})
    {
        setParameter(*p, ch, 1);
        juce::AudioBuffer<float> buffer(2, 4800); // past the handover to the new channel
        buffer.clear();
        process(*p, buffer);
        const auto& record = p->preampChannelRecord(p->selectedPreampChannel());
        EXPECT_EQ(record[4], 50) << ch; // the knob is remembered
        // Byte 12 is the applied counterpart of knob byte 4, eight places further on.
        EXPECT_EQ(record[12], 0) << ch; // but not applied
    }
    setParameter(*p, "CH1", 1);
    juce::AudioBuffer<float> buffer(2, 8);
    buffer.clear();
    process(*p, buffer);
    EXPECT_EQ(p->preampChannelRecord(0)[12], 50);
}
