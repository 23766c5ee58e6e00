// Every factory preset on the two generated DI tracks (a hummy single-coil
// and a quiet humbucker), live, through the processor: one loudness, peaks
// under full scale, silence between phrases, gates that hold chords and do
// not chatter, and the voicing's dynamics.

#include "PresetRender.h"
#include "PresetSourceFiles.h"
#include "ProcessorTestSupport.h"

#include "core/VantoriaAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace
{
JuceRuntime runtime;

const GuitarDi::Track& track(GuitarDi::Pickup pickup)
{
    static const std::map<GuitarDi::Pickup, GuitarDi::Track> tracks{
        {GuitarDi::Pickup::singleCoil, GuitarDi::make(GuitarDi::Pickup::singleCoil)},
        {GuitarDi::Pickup::humbucker, GuitarDi::make(GuitarDi::Pickup::humbucker)}};
    return tracks.at(pickup);
}

// The factory presets in menu order, named as their files name them (read
// before any processor exists: the cases are made at start-up).
juce::StringArray factoryNames()
{
    juce::StringArray names;
    for (const auto& file : presetSources())
        names.add(presetName(file));
    return names;
}

struct Case
{
    int preset;
    GuitarDi::Pickup pickup;
};

bool isLead(const juce::String& name)
{
    return name == "Classic Lead" || name == "Modern High Gain" || name == "Saturated Lead";
}
bool isCrunch(const juce::String& name)
{
    return name == "Crunch" || name == "Boosted Crunch";
}

// Every preset, or only the leads and crunches, on both tracks.
std::vector<Case> presetsOnEveryDi(bool voicedOnly)
{
    std::vector<Case> cases;
    const auto names = factoryNames();
    for (int p = 0; p < names.size(); ++p)
        if (!voicedOnly || isLead(names[p]) || isCrunch(names[p]))
            for (const auto pickup : {GuitarDi::Pickup::singleCoil, GuitarDi::Pickup::humbucker})
                cases.push_back({p, pickup});
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return factoryNames()[info.param.preset]
               .retainCharacters("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")
               .toStdString() +
           (info.param.pickup == GuitarDi::Pickup::singleCoil ? "_SingleCoil" : "_Humbucker");
}

class PresetOnDi : public ::testing::TestWithParam<Case>
{
};
class VoicedPresetOnDi : public ::testing::TestWithParam<Case>
{
};
} // namespace

class EveryPresetOnDi : public ::testing::TestWithParam<GuitarDi::Pickup>
{
};

// Integrated loudness (BS.1770) within 2 LU of the presets' middle on each
// track, the middle within 4 LU of the track's own loudness (a preset plays
// about as loud as the guitar it is given).
TEST_P(EveryPresetOnDi, playsItAtOneLoudness)
{
    const auto names = factoryNames();
    const auto& di = track(GetParam());
    std::vector<double> lufs;
    for (int p = 0; p < names.size(); ++p)
        lufs.push_back(DiMeasures::measure(di, renderFactoryPreset(p, di).output).integratedLufs);
    const auto [low, high] = std::minmax_element(lufs.begin(), lufs.end());
    const double middle = 0.5 * (*low + *high);
    for (int p = 0; p < names.size(); ++p)
        EXPECT_NEAR(lufs[static_cast<size_t>(p)], middle, 2.0) << names[p];
    EXPECT_NEAR(middle, DiMeasures::measure(di, di.samples).integratedLufs, 4.0);
}

TEST_P(PresetOnDi, peaksUnderFullScaleAndIsSilentBetweenPhrases)
{
    const auto& di = track(GetParam().pickup);
    const auto render = renderFactoryPreset(GetParam().preset, di);
    const auto m = DiMeasures::measure(di, render.output);
    EXPECT_LE(m.truePeakDb, -1.0);
    EXPECT_LE(m.restRmsDb, m.playingRmsDb - 25.0);
    if (!render.gateOn)
        return;

    // The gate: shut in every rest, a held chord and note whole for 1.5 s
    // (within 3 dB of the same preset without its gate), no opening or
    // closing that the playing does not explain.
    EXPECT_LE(m.restPeakDb, -70.0);
    const auto ungated = renderFactoryPreset(GetParam().preset, di, false);
    EXPECT_LE(DiMeasures::heldLossDb(di, render.output, ungated.output, 1.5), 3.0);
    EXPECT_EQ(DiMeasures::chatter(di, render.gate), 0);
    EXPECT_FALSE(render.gate.closes.empty()); // it did shut
}

// Voicing: a lead still follows the picking hand (a held chord fades by 3 dB
// or more in 2 s, palm mutes keep 10 dB between pick and valley); a crunch
// keeps the low E's fundamental within 3 dB of its octave.
TEST_P(VoicedPresetOnDi, keepsThePlayersDynamicsAndTheLowE)
{
    const auto name = factoryNames()[GetParam().preset];
    const auto& di = track(GetParam().pickup);
    const auto m = DiMeasures::measure(di, renderFactoryPreset(GetParam().preset, di).output);
    if (isLead(name))
    {
        EXPECT_GE(m.chordDecayDb, 3.0);
        EXPECT_GE(m.chugDepthDb, 10.0);
    }
    else
        EXPECT_GE(m.lowEOctaveDb, -3.0);
}

INSTANTIATE_TEST_SUITE_P(Factory, EveryPresetOnDi,
                         ::testing::Values(GuitarDi::Pickup::singleCoil, GuitarDi::Pickup::humbucker),
                         [](const auto& info)
                         { return info.param == GuitarDi::Pickup::singleCoil ? "SingleCoil" : "Humbucker"; });
INSTANTIATE_TEST_SUITE_P(Factory, PresetOnDi, ::testing::ValuesIn(presetsOnEveryDi(false)), caseName);
INSTANTIATE_TEST_SUITE_P(Factory, VoicedPresetOnDi, ::testing::ValuesIn(presetsOnEveryDi(true)), caseName);
