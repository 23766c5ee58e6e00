/*
 * Pins what a host sees of the processor: each parameter's position, identifier, class, range,
 * default, unit and texts, then the name, programs and bus layouts. Tables in host order are
 * compared with getParameters() by index: 0 to 53 for the amp, 54 to 60 for cabinet and gate, 61
 * to 65 for the microphone. A shared helper checks the common properties and returns the ranged
 * parameter for each test's own checks. Adding, moving or removing a parameter means changing the
 * tables, the offsets and the total of 66 together.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
JuceRuntime runtime;

// The JUCE parameter class to expect; expectParameter turns each value into one dynamic_cast.
enum class Kind
{
    Float,
    Bool,
    Int,
    Choice
};

// A parameter: identifier (also its name), kind, range, default and unit
// (hosts show the two gains in decibels; the amp's knobs and switches have
// none).
struct Expected
{
    juce::String id;
    Kind kind;
    // In plain units. A switch runs from 0 to 1 and a choice from its first to its last index, so
    // four texts give 0 to 3.
    float minimum, maximum, defaultValue;
    juce::String label = {};
};

// The order of the entries is part of the expectation. They add up to 54: 2 gains, 3 section
// switches, 8 member switches, 6 drive knobs, 24 preamp knobs, 8 power amp knobs and 3 settings.
std::vector<Expected> expectedLayout()
{
    std::vector<Expected> e;
    e.push_back({"Input", Kind::Float, -30, 30, 0, "dB"});
    e.push_back({"Output", Kind::Float, -30, 30, 0, "dB"});
    for (auto id : {"Drive On", "Preamp On", "Poweramp On"})
        e.push_back({id, Kind::Bool, 0, 1, 1});
    e.push_back({"TS", Kind::Bool, 0, 1, 1});
    e.push_back({"SD", Kind::Bool, 0, 1, 0});
    // id is a const char*, so the comparison goes through juce::String; a bare == would compare
    // addresses and not text.
    for (auto id : {"CH1", "CH2", "CH3", "CH4"})
        e.push_back({id, Kind::Bool, 0, 1, juce::String(id) == "CH1" ? 1.0f : 0.0f});
    e.push_back({"6L6", Kind::Bool, 0, 1, 1});
    e.push_back({"EL34", Kind::Bool, 0, 1, 0});
    // The pedal is the outer loop, so all three TS knobs come before the first SD knob. The preamp
    // and power amp loops follow the same pattern.
    for (auto t : {"TS", "SD"})
        for (auto k : {"Gain", "Tone", "Level"})
            e.push_back({juce::String("Drive ") + t + " " + k, Kind::Int, 0, 100,
                         juce::String(k) == "Gain" ? 0.0f : 50.0f});
    for (auto c : {"CH1", "CH2", "CH3", "CH4"})
        for (auto k : {"Gain", "Bass", "Middle", "Treble", "Volume", "Level"})
            e.push_back({juce::String("Preamp ") + c + " " + k, Kind::Int, 0, 100, 50});
    for (auto t : {"6L6", "EL34"})
        for (auto k : {"Master", "Level", "Presence", "Depth"})
            e.push_back({juce::String("Poweramp ") + t + " " + k, Kind::Int, 0, 100,
                         juce::String(k) == "Master" ? 30.0f : 50.0f});
    e.push_back({"Oversampling", Kind::Int, 1, 16, 1});
    e.push_back({"Oversampling Offline", Kind::Choice, 0, 3, 0});
    e.push_back({"Processing Mode", Kind::Choice, 0, 2, 0});
    return e;
}

// Checks that `parameter` is `a`; it as a ranged parameter, or null when it
// is none.
juce::RangedAudioParameter* expectParameter(juce::AudioProcessorParameter* parameter, const Expected& a)
{
    // Null goes back to the caller because gtest's ASSERT macros cannot be used in a function that
    // returns a value; each caller asserts on the result before using it.
    auto* r = dynamic_cast<juce::RangedAudioParameter*>(parameter);
    if (r == nullptr)
        return nullptr;
    EXPECT_EQ(r->getParameterID(), a.id);
    // 64 is the longest text to return, more than the longest name here needs, so nothing is cut
    // off.
    EXPECT_EQ(r->getName(64), a.id);
    EXPECT_EQ(r->getLabel(), a.label);
    EXPECT_FLOAT_EQ(r->getNormalisableRange().start, a.minimum);
    EXPECT_FLOAT_EQ(r->getNormalisableRange().end, a.maximum);
    // getDefaultValue() is normalised, so it is converted back first: for "Input", 0.5 on -30..30
    // is 0 dB.
    EXPECT_FLOAT_EQ(r->convertFrom0to1(r->getDefaultValue()), a.defaultValue);
    // Ranges alone cannot tell an integer from a choice, or a switch from a choice of two, so the
    // class is checked as well.
    switch (a.kind)
    {
    case Kind::Float:
        EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(r), nullptr);
        break;
    case Kind::Bool:
        EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(r), nullptr);
        break;
    case Kind::Int:
        EXPECT_NE(dynamic_cast<juce::AudioParameterInt*>(r), nullptr);
        break;
    case Kind::Choice:
        EXPECT_NE(dynamic_cast<juce::AudioParameterChoice*>(r), nullptr);
        break;
    }
    return r;
}
} // namespace

TEST(ParameterLayout, listsTheAmpsFiftyFourParametersInOrderWithKindsRangesAndDefaults)
{
    VantoriaAudioProcessor p;
    const auto& params = p.getParameters();
    const auto expected = expectedLayout();
    ASSERT_EQ(params.size(), 66);
    // A fatal check, since the loop below indexes `expected` without a bounds check.
    ASSERT_EQ(expected.size(), 54u);

    for (int i = 0; i < 54; ++i)
    {
        const auto& e = expected[static_cast<size_t>(i)];
        SCOPED_TRACE(e.id.toStdString());
        auto* r = expectParameter(params[i], e);
        ASSERT_NE(r, nullptr);
        if (e.kind == Kind::Float)
        {
            // The two gains move in steps of 0.01 dB, and a skew of 1 means linear travel.
            EXPECT_FLOAT_EQ(r->getNormalisableRange().interval, 0.01f);
            EXPECT_FLOAT_EQ(r->getNormalisableRange().skew, 1.0f);
        }
        // The value a new instance holds now, which is separate from the declared default that the
        // helper checks.
        EXPECT_FLOAT_EQ(r->convertFrom0to1(r->getValue()), e.defaultValue);
    }
}

// After the amp's 54: the cabinet and the gate, the cuts and the gate's
// knobs in whole units of their own on skewed ranges.
TEST(ParameterLayout, theCabinetAndGateParametersFollowTheAmps)
{
    VantoriaAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ(params.size(), 66);
    struct Skewed
    {
        Expected added;
        float centre; // the value at mid-travel of a skewed range
    };
    // centre is read only for the Float entries; the 0 beside switches and choices is a filler.
    const Skewed added[] = {{{"Cab On", Kind::Bool, 0, 1, 1, ""}, 0},
                            {{"Cab", Kind::Choice, 0, 4, 0, ""}, 0},
                            {{"Cab Low Cut", Kind::Float, 20, 300, 20, "Hz"}, 80},
                            {{"Cab High Cut", Kind::Float, 2000, 20000, 20000, "Hz"}, 6300},
                            {{"Gate On", Kind::Bool, 0, 1, 0, ""}, 0},
                            {{"Gate Threshold", Kind::Float, -90, -20, -60, "dB"}, -55},
                            {{"Gate Release", Kind::Float, 10, 500, 100, "ms"}, 100}};
    for (int i = 0; i < 7; ++i)
    {
        const auto& a = added[i];
        SCOPED_TRACE(a.added.id.toStdString());
        auto* r = expectParameter(params[54 + i], a.added);
        ASSERT_NE(r, nullptr);
        if (a.added.kind == Kind::Float)
        {
            EXPECT_FLOAT_EQ(r->getNormalisableRange().interval, 1.0f);
            // 0.5 is mid-travel. On a linear range "Cab Low Cut" would stand at 160 Hz there; 80
            // shows the skew. The tolerance of 1 equals the interval, as the result is rounded to
            // a whole unit.
            EXPECT_NEAR(r->convertFrom0to1(0.5f), a.centre, 1.0f);
        }
    }
    auto* cab = dynamic_cast<juce::AudioParameterChoice*>(params[55]);
    ASSERT_NE(cab, nullptr);
    EXPECT_EQ(cab->choices, juce::StringArray({"1x12 Open Back", "2x12 Open Back", "4x12 Closed Back",
                                               "4x12 Off Axis", "User IR"}));
}

// After the gate: the microphone, "As Built" by default; the knobs are
// moves in % (0: the cabinet's own place), continuous.
TEST(ParameterLayout, theMicrophoneParametersFollowTheGate)
{
    VantoriaAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ(params.size(), 66);
    const Expected added[] = {{"Mic Placement", Kind::Choice, 0, 1, 0, ""},
                              {"Mic Position", Kind::Float, 0, 100, 0, "%"},
                              {"Mic Distance", Kind::Float, -100, 100, 0, "%"},
                              {"Mic Angle", Kind::Float, -100, 100, 0, "%"},
                              {"Mic", Kind::Choice, 0, 2, 0, ""}};
    for (int i = 0; i < 5; ++i)
    {
        const auto& a = added[i];
        SCOPED_TRACE(a.id.toStdString());
        // 61 is the amp's 54 plus the 7 cabinet and gate parameters.
        auto* r = expectParameter(params[61 + i], a);
        ASSERT_NE(r, nullptr);
        if (a.kind == Kind::Float)
        {
            // Continuous, so a saved place comes back as it was.
            EXPECT_FLOAT_EQ(r->getNormalisableRange().interval, 0.0f);
            // One decimal in the text. A range that reaches below zero puts a plus before positive
            // values and no sign before zero; "Mic Position" starts at 0 and shows none.
            EXPECT_EQ(r->getText(r->convertTo0to1(12.3f), 16), a.minimum < 0 ? "+12.3" : "12.3");
            if (a.minimum < 0)
            {
                EXPECT_EQ(r->getText(r->convertTo0to1(-40.0f), 16), "-40.0");
                EXPECT_EQ(r->getText(r->convertTo0to1(0.0f), 16), "0.0");
            }
        }
    }
    EXPECT_EQ(dynamic_cast<juce::AudioParameterChoice*>(params[61])->choices,
              juce::StringArray({"As Built", "Custom"}));
    EXPECT_EQ(dynamic_cast<juce::AudioParameterChoice*>(params[65])->choices,
              juce::StringArray({"Dynamic", "Ribbon", "Condenser"}));
}

TEST(ParameterLayout, choiceParametersCarryTheirExactTexts)
{
    VantoriaAudioProcessor p;
    auto* offline = dynamic_cast<juce::AudioParameterChoice*>(&parameter(p, "Oversampling Offline"));
    auto* mode = dynamic_cast<juce::AudioParameterChoice*>(&parameter(p, "Processing Mode"));
    ASSERT_NE(offline, nullptr);
    ASSERT_NE(mode, nullptr);
    // A choice's value is its index, so the order of these texts matters as much as their wording.
    EXPECT_EQ(offline->choices,
              juce::StringArray({"Offline - Same", "Offline - 32x", "Offline - 64x", "Offline - 128x"}));
    EXPECT_EQ(mode->choices, juce::StringArray({"Mono - Left", "Mono - Right", "Auto"}));
}

TEST(ParameterLayout, processorPresentsItsIdentity)
{
    VantoriaAudioProcessor p;
    EXPECT_EQ(p.getName(), "Tarnwick");
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_GT(p.getTailLengthSeconds(), 0.0); // it rings on (TailLengthTest measures how long)
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    // There is one program, yet the number is kept and reported as given, not clamped to 0.
    p.setCurrentProgram(5);
    EXPECT_EQ(p.getCurrentProgram(), 5);
    EXPECT_TRUE(p.getProgramName(0).isEmpty());
    EXPECT_EQ(p.getTotalNumInputChannels(), 2);
    EXPECT_EQ(p.getTotalNumOutputChannels(), 2);
}

TEST(ParameterLayout, acceptsOnlyMatchingMonoOrStereoBuses)
{
    VantoriaAudioProcessor p;
    struct Case
    {
        juce::AudioChannelSet in, out;
        bool supported;
    };
    // Equal sets on both sides are not enough: 5.1 to 5.1 is refused as well.
    const Case cases[] = {
        {juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true},
        {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true},
        {juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false},
        {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false},
        {juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// What a host shows and reads back: a number in the parameter's unit (the
// label), "Off" where a cut does nothing; typed kilohertz are read as such.
TEST(ParameterLayout, hostsGetEachValueAsANumberInItsUnitAndReadItBack)
{
    VantoriaAudioProcessor p;
    auto& tree = p.getValueTreeState();
    // `text` is what the host shows for `value`; `typed` is an entry that must lead back to the
    // same value, perhaps with a unit or in kilohertz.
    const struct
    {
        const char* id;
        float value;
        const char* text;
        const char* typed;
    } cases[] = {{"Input", -3.5f, "-3.50", "-3.5"},          {"Output", 12.0f, "12.00", "12"},
                 {"Cab Low Cut", 120.0f, "120", "120 Hz"},   {"Cab Low Cut", 20.0f, "Off", "off"},
                 {"Cab High Cut", 8000.0f, "8000", "8 kHz"}, {"Cab High Cut", 6500.0f, "6500", "6.5k"},
                 {"Cab High Cut", 20000.0f, "Off", "Off"},   {"Gate Threshold", -72.0f, "-72", "-72 dB"},
                 {"Gate Release", 250.0f, "250", "250"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + " " + c.text);
        auto* r = tree.getParameter(c.id);
        ASSERT_NE(r, nullptr);
        const float normalised = r->convertTo0to1(c.value);
        EXPECT_EQ(r->getText(normalised, 32), c.text);
        // getValueForText answers with a normalised value, so it is converted before comparing:
        // "6.5k" must give 6500. "Off" in either case stands for the end where the cut does
        // nothing, 20 Hz for the low cut and 20000 Hz for the high cut.
        EXPECT_NEAR(r->convertFrom0to1(r->getValueForText(c.typed)), c.value, 1e-3f);
    }
}
