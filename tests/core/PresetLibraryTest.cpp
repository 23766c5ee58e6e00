// Presets: reading preset files defensively, loading them as one host
// gesture with the right pedal, channel and tube playing, saving, the current
// name and modified flag, the user preset folder and file names.

#include "ProcessorTestSupport.h"

#include "core/PresetLibrary.h"

#include <gtest/gtest.h>

namespace
{
JuceRuntime runtime;

// The state a host would store, as readable XML. The tests write it to disk as a preset file, edit
// it to plant faults, or compare it with a saved file.
juce::String stateText(VantoriaAudioProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation(state);
    // getStateInformation delivers JUCE's binary form of the XML, which has to be unwrapped before
    // it can serve as a preset's text.
    return juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()))
        ->toString();
}

// A folder that goes with the test.
struct Scratch
{
    // Supplies an unused path in the temporary directory. It must stay declared before `folder`,
    // whose initialiser reads it, because members are built in declaration order.
    juce::TemporaryFile dir;
    juce::File folder;
    Scratch() : folder(dir.getFile()) { folder.createDirectory(); }
    // Runs before the members are destroyed and takes the contents along, which TemporaryFile's
    // own clean-up does not do for a folder with files in it.
    ~Scratch() { folder.deleteRecursively(); }
    juce::File write(const juce::String& name, const juce::String& text) const
    {
        auto f = folder.getChildFile(name);
        // The two false flags ask for UTF-8 without a byte order mark, and the last argument for
        // plain line feeds, so the file is the same on each platform.
        f.replaceWithText(text, false, false, "\n");
        return f;
    }
};

// Every call the host would see, in order.
struct HostLog : juce::AudioProcessorListener
{
    struct Event
    {
        char kind; // 'b' gesture begins, 'v' value, 'e' gesture ends
        int index;
        // Normalised, as JUCE passes it to listeners. Gesture events carry no value and store 0.
        float value;
    };
    std::vector<Event> events;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        events.push_back({'v', index, value});
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back({'b', index, 0.0f});
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back({'e', index, 0.0f});
    }
    // Pure virtual in the listener, so it needs a body; changes that are not to a parameter's
    // value or gesture stay out of the log.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    // Position of the first value event that sets parameter `index` to `value`, or -1.
    int whenSet(int index, float value) const
    {
        // The exact comparison suits the callers, who look for the 0 and 1 of switches.
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].kind == 'v' && events[i].index == index && events[i].value == value)
                return static_cast<int>(i);
        return -1;
    }
};

int parameterIndex(VantoriaAudioProcessor& p, const juce::String& id)
{
    return parameter(p, id).getParameterIndex();
}

// A preset that plays channel `channel` and only it, from a processor's state.
juce::File presetPlaying(const Scratch& s, const juce::String& channel, const juce::String& fileName)
{
    VantoriaAudioProcessor source;
    // The channels are written in order. For "CH4", CH1 goes off first and nothing is lit until
    // CH4 comes on, which then selects it.
    for (const auto& ch : ParameterNames::shared().preampChannelNames)
        setParameter(source, ch, ch == channel ? 1.0f : 0.0f);
    // Away from the default of 0 dB, so a test can tell that the file's value arrived.
    setParameter(source, "Output", 4.5f);
    return s.write(fileName, stateText(source));
}
} // namespace

//==============================================================================
namespace
{
// The state of a processor playing CH3, as a preset file's text.
juce::String ch3Preset()
{
    // CH3 goes on before CH1 goes off, so the selection has moved by the time CH1 goes dark. All
    // else stays at its default, which is why the cases below can search for texts such as
    // value="50.0".
    VantoriaAudioProcessor base;
    setParameter(base, "CH3", 1.0f);
    setParameter(base, "CH1", 0.0f);
    return stateText(base);
}

juce::String replaced(const juce::String& text, const char* from, const char* to)
{
    // Without this check, a text that is not found would leave the preset intact, and the case
    // would test an ordinary load instead of its fault.
    EXPECT_TRUE(text.contains(from)) << from;
    return text.replace(from, to);
}
} // namespace

// What is not a preset at all: each file is refused with its reason, and
// nothing changes, neither a parameter nor the current preset.
TEST(PresetLibrary, aFileThatIsNotAPresetIsRefusedWithItsReasonAndChangesNothing)
{
    const auto good = ch3Preset();
    struct Case
    {
        const char* what;
        juce::String text;
        // Only a fragment of the message; the test checks the common beginning with the file's
        // name separately.
        const char* reason;
    };
    // Most broken files are made from the one good preset, so that a single fault explains the
    // refusal. Renaming the id of "Preamp CH1 Gain", for example, leaves two entries for "Preamp
    // CH2 Gain", and cutting off the end tag leaves everything else in place.
    const Case cases[] = {
        {"empty", "", "it is empty"},
        {"blank", "  \n\t\n", "it is empty"},
        {"prose", "Crunchy lead, gain at 7", "it is not XML"},
        {"truncated in an element", good.substring(0, good.length() / 2), "it is not XML"},
        {"truncated before the end tag", good.upToLastOccurrenceOf("</Tarnwick>", false, false),
         "it is not XML"},
        {"another plug-in's state", "<OtherSynth><PARAM id=\"Input\" value=\"0\"/></OtherSynth>",
         "not a Tarnwick preset (its root element is <OtherSynth>)"},
        {"entity definitions",
         "<!DOCTYPE Tarnwick [<!ENTITY a \"aaaaaaaa\">]>" +
             good.fromFirstOccurrenceOf("<Tarnwick", true, false),
         "document type declaration"},
        {"a parameter twice", replaced(good, "id=\"Preamp CH1 Gain\"", "id=\"Preamp CH2 Gain\""),
         "sets \"Preamp CH2 Gain\" twice"},
        {"no parameter of ours", "<Tarnwick><PARAM id=\"Reverb\" value=\"1\"/></Tarnwick>",
         "it sets none of Tarnwick's parameters"},
        {"nothing at all", "<Tarnwick/>", "it sets none of Tarnwick's parameters"},
    };

    Scratch s;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VantoriaAudioProcessor p;
        auto& library = p.presetLibrary();
        // The library's calls return an empty string for success and a message for failure.
        // Loading a preset first gives the refused load a current name that it must not disturb.
        ASSERT_EQ(library.loadFactoryPreset(0), "");
        // Sets the modified flag before the bad file is tried, so a refusal that cleared it would
        // show below.
        setParameter(p, "Input", 3.0f); // a knob moved since
        const auto before = plainValues(p);

        const auto file = s.write("bad.xml", c.text);
        const auto error = library.loadPresetFile(file);
        EXPECT_TRUE(error.startsWith("cannot load \"bad.xml\": ")) << error;
        EXPECT_TRUE(error.contains(c.reason)) << error;
        // The message stays on one line, even for a file whose text contains line breaks.
        EXPECT_FALSE(error.containsAnyOf("\r\n")) << error;
        EXPECT_EQ(plainValues(p), before);
        EXPECT_EQ(library.getCurrentName(), library.getFactoryPresetNames()[0]);
        EXPECT_TRUE(library.isModified());
    }
}

// A newer version's preset, a hand edit, a short hand-written preset: what is
// known loads, and one line says each thing that was forgiven.
TEST(PresetLibrary, aPresetWithFaultsLoadsWhatIsKnownAndSaysWhatItAdjusted)
{
    const auto good = ch3Preset();
    struct Case
    {
        const char* what;
        juce::String text;
        std::vector<const char*> notes;                    // each in the one line
        std::vector<std::pair<const char*, float>> values; // as loaded
    };
    // Numbers past a range go to its nearest end, so 100.4 becomes 100 and 1e999, too large for a
    // float, becomes 30. Values between steps are rounded, 61.6 to 62, and unreadable or absent
    // ones take the default. The short preset's 52 are the amp's 54 parameters less the two it
    // sets: the 12 for cabinet, gate and microphone are not counted, and "Cab On" loads as 0
    // although its default is 1.
    const Case cases[] = {
        {"a newer version's parameter",
         replaced(good, "<PARAM id=\"Output\"",
                  "<PARAM id=\"Drive TS Bite\" value=\"3\"/><PARAM id=\"Output\""),
         {"ignored the unknown parameter \"Drive TS Bite\""},
         {{"CH3", 1.0f}, {"CH1", 0.0f}}},
        {"a newer version's element",
         replaced(good, "<PARAM id=\"Output\"", "<Comment/><PARAM id=\"Output\""),
         {"ignored the element <Comment>"},
         {{"CH3", 1.0f}}},
        {"stray text",
         replaced(good, "<PARAM id=\"Output\"", "turn it up<PARAM id=\"Output\""),
         {"ignored the text \"turn it up\""},
         {{"CH3", 1.0f}}},
        {"a knob 0.4 past its end",
         replaced(good, "id=\"Drive TS Tone\" value=\"50.0\"", "id=\"Drive TS Tone\" value=\"100.4\""),
         {"\"Drive TS Tone\" 100.4 limited to 100"},
         {{"Drive TS Tone", 100.0f}}},
        {"below its range",
         replaced(good, "id=\"Oversampling\" value=\"1.0\"", "id=\"Oversampling\" value=\"0\""),
         {"\"Oversampling\" 0 limited to 1"},
         {{"Oversampling", 1.0f}}},
        {"infinite",
         replaced(good, "id=\"Output\" value=\"0.0\"", "id=\"Output\" value=\"1e999\""),
         {"\"Output\" 1e999 limited to 30"},
         {{"Output", 30.0f}}},
        {"a knob between steps",
         replaced(good, "id=\"Drive TS Tone\" value=\"50.0\"", "id=\"Drive TS Tone\" value=\"61.6\""),
         {"\"Drive TS Tone\" 61.6 rounded to 62"},
         {{"Drive TS Tone", 62.0f}}},
        {"text for a number",
         replaced(good, "id=\"Output\" value=\"0.0\"", "id=\"Output\" value=\"loud\""),
         {"\"Output\" is not a number (\"loud\"), at its default"},
         {{"Output", 0.0f}}},
        {"no value",
         replaced(good, "id=\"Drive TS Tone\" value=\"50.0\"", "id=\"Drive TS Tone\""),
         {"\"Drive TS Tone\" has no value, at its default"},
         {{"Drive TS Tone", 50.0f}}},
        {"no id",
         replaced(good, "id=\"Preamp CH3 Gain\" value=\"50.0\"", "value=\"80\""),
         {"ignored a PARAM element without an id", "\"Preamp CH3 Gain\" is missing, at its default 50"},
         {{"Preamp CH3 Gain", 50.0f}}},
        {"no channel on",
         replaced(good, "id=\"CH3\" value=\"1.0\"", "id=\"CH3\" value=\"0.0\"")
             .replace("selectionOrder=\"TS CH3 EL34\"", "")
             .replace("selectionOrder=\"TS CH3 6L6\"", ""),
         {"none of CH1, CH2, CH3, CH4 is on; CH1 plays"},
         {{"CH1", 1.0f}, {"CH3", 0.0f}}},
        {"a short hand-written preset",
         "<Tarnwick><PARAM id=\"Output\" value=\"-3\"/><PARAM id=\"CH2\" value=\"1\"/></Tarnwick>",
         {"52 missing parameters at their defaults (\"Input\" first)"},
         {{"Output", -3.0f},
          {"CH2", 1.0f},
          {"CH1", 0.0f},
          {"Drive TS Tone", 50.0f},
          {"Poweramp 6L6 Master", 30.0f},
          {"Cab On", 0.0f},
          {"Gate On", 0.0f}}},
    };

    // The "no channel on" case also strips selectionOrder, since a state that records its
    // selection can still tell which channel played. Its two plain replace() calls cover both
    // possible tubes; replaced() would fail on the one that is not there.
    Scratch s;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VantoriaAudioProcessor p;
        auto& library = p.presetLibrary();
        ASSERT_EQ(library.loadFactoryPreset(0), "");
        ASSERT_EQ(library.getLoadNote(), ""); // a factory preset loads as written

        const auto file = s.write("Hand Made.xml", c.text);
        // A forgiven fault is not an error: the call reports success with an empty string, and
        // what was adjusted is told only by getLoadNote().
        ASSERT_EQ(library.loadPresetFile(file), "");
        const auto& note = library.getLoadNote();
        EXPECT_TRUE(note.startsWith("loaded \"Hand Made\" with ")) << note;
        for (const auto* n : c.notes)
            EXPECT_TRUE(note.contains(n)) << n << "\n" << note;
        EXPECT_FALSE(note.containsAnyOf("\r\n")) << note;
        const auto loaded = plainValues(p);
        for (const auto& [id, value] : c.values)
            EXPECT_EQ(loaded.at(id), value) << id;
        EXPECT_EQ(library.getCurrentName(), "Hand Made");
        // The flag compares with the values as adjusted, so a preset that needed a limit or a
        // default does not count as modified straight after loading.
        EXPECT_FALSE(library.isModified());
        // Exactly one member of each group is on.
        for (const auto* group :
             {&ParameterNames::shared().driveTypeNames, &ParameterNames::shared().preampChannelNames,
              &ParameterNames::shared().powerAmpTypeNames})
        {
            // Counts the switches that are on; a valid load leaves one in each group, whatever the
            // file said.
            int lit = 0;
            for (const auto& id : *group)
                lit += loaded.at(id) > 0.5f ? 1 : 0;
            EXPECT_EQ(lit, 1);
        }
    }
}

TEST(PresetLibrary, fileThatCannotBeAPresetIsRefusedBeforeItIsParsed)
{
    Scratch s;
    const auto binary = s.folder.getChildFile("chunk.xml");
    // Has the right extension but contains a zero byte and other control bytes, so it must be
    // turned away before the XML parser sees it.
    const char bytes[] = {'V', 'C', '2', '!', 0, 1, 2, 3};
    binary.replaceWithData(bytes, sizeof(bytes));
    const auto latin1 = s.folder.getChildFile("latin1.xml");
    // Well-formed XML except for its encoding. In UTF-8 the byte 0xE9 opens a sequence of three
    // bytes, but a quote follows it here. It is spelled out as an array so that the byte reaches
    // the file unchanged.
    const char latin[] = {'<', 'T', 'a', 'r', 'n',    'w', 'i', 'c', 'k',
                          ' ', 'n', '=', '"', '\xe9', '"', '/', '>'};
    latin1.replaceWithData(latin, sizeof(latin));
    const auto huge = s.folder.getChildFile("huge.xml");
    // The comment is 16 characters long, so the file has 320,000 bytes, which is beyond what the
    // library accepts as a preset.
    huge.replaceWithText(juce::String::repeatedString("<!-- padding -->", 20000));
    s.folder.getChildFile("folder.xml").createDirectory();

    struct Case
    {
        juce::File file;
        const char* reason;
    };
    const Case cases[] = {
        {s.folder.getChildFile("missing.xml"), "the file does not exist"},
        {s.folder.getChildFile("folder.xml"), "it is a folder"},
        {binary, "it is not a text file"},
        {latin1, "it is not UTF-8 text"},
        {huge, "too large to be a preset"},
    };
    for (const auto& c : cases)
    {
        VantoriaAudioProcessor p;
        const auto before = plainValues(p);
        const auto error = p.presetLibrary().loadPresetFile(c.file);
        EXPECT_TRUE(error.contains(c.reason)) << c.file.getFileName() << ": " << error;
        EXPECT_EQ(plainValues(p), before);
        // No preset was loaded into this new processor, so the name has to stay empty after the
        // refusal.
        EXPECT_EQ(p.presetLibrary().getCurrentName(), "");
    }
}

TEST(PresetLibrary, aFactoryPresetThatDoesNotExistIsRefused)
{
    VantoriaAudioProcessor p;
    const auto before = plainValues(p);
    // One before the first index and one past the last, the two nearest values outside the valid
    // range.
    for (const int index : {-1, p.presetLibrary().getNumFactoryPresets()})
        EXPECT_TRUE(p.presetLibrary().loadFactoryPreset(index).contains("there is no factory preset"));
    EXPECT_EQ(plainValues(p), before);
}

//==============================================================================
TEST(PresetLibrary, loadingSetsEveryParameterInsideOneGestureTheHostSees)
{
    Scratch s;
    const auto file = presetPlaying(s, "CH4", "Chosen.xml");
    VantoriaAudioProcessor p;
    HostLog log;
    // Attached only around the load, so the log holds nothing but the load's own events.
    p.addListener(&log);
    ASSERT_EQ(p.presetLibrary().loadPresetFile(file), "");
    // `log` is declared after `p` and is destroyed before it, so it has to be detached while both
    // still exist.
    p.removeListener(&log);

    const int count = p.getParameters().size();
    std::vector<int> begins(static_cast<size_t>(count)), ends(static_cast<size_t>(count)),
        sets(static_cast<size_t>(count));
    // The two "first" positions start past the last event so that std::min can lower them; the two
    // "last" positions are overwritten as the loop goes on.
    size_t lastBegin = 0, firstEnd = log.events.size(), firstValue = log.events.size(), lastValue = 0;
    for (size_t i = 0; i < log.events.size(); ++i)
    {
        const auto& e = log.events[i];
        // Picks the counter for the event's kind; each is indexed by parameter, so a missing or
        // repeated event shows up against its own index.
        auto& tally = e.kind == 'b' ? begins : e.kind == 'e' ? ends : sets;
        ++tally[static_cast<size_t>(e.index)];
        if (e.kind == 'b')
            lastBegin = i;
        else if (e.kind == 'e')
            firstEnd = std::min(firstEnd, i);
        else
        {
            firstValue = std::min(firstValue, i);
            lastValue = i;
        }
    }
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ(begins[static_cast<size_t>(i)], 1) << i;
        EXPECT_EQ(ends[static_cast<size_t>(i)], 1) << i;
        EXPECT_EQ(sets[static_cast<size_t>(i)], 1) << i; // every parameter, changed or not
    }
    // Together these two lines prove the nesting: each gesture has begun before the first value is
    // set, and none ends until the last value is in. A load that opened and closed a gesture
    // around one parameter after another would fail here.
    EXPECT_LT(lastBegin, firstValue);
    EXPECT_LT(lastValue, firstEnd);
    EXPECT_EQ(p.selectedPreampChannel(), 3);
    // The 4.5 dB that presetPlaying wrote, as a linear gain of about 1.679.
    EXPECT_NEAR(p.controlSnapshot().outputGain, std::pow(10.0f, 4.5f / 20.0f), 1e-5f);
}

// The processor plays the member most recently switched on among those on;
// loading switches the preset's member on before the others go off, whatever
// the host had lit.
TEST(PresetLibrary, theMemberAPresetSelectsPlaysWhateverWasLitBefore)
{
    Scratch s;
    const auto ch2 = presetPlaying(s, "CH2", "Two.xml");
    struct Before
    {
        const char* what;
        std::vector<std::pair<const char*, float>> switches; // in this order
    };
    // CH1 is on in a new processor. The second case therefore starts with CH1, CH2 and CH3 lit and
    // CH3 playing, and in the third CH1 goes on playing although its switch is off.
    const Before befores[] = {
        {"another member on", {{"CH4", 1.0f}, {"CH1", 0.0f}}},
        {"the member lit but another playing", {{"CH2", 1.0f}, {"CH3", 1.0f}}},
        {"nothing lit", {{"CH1", 0.0f}}},
        {"the member already playing", {{"CH2", 1.0f}, {"CH1", 0.0f}}},
    };
    for (const auto& b : befores)
    {
        SCOPED_TRACE(b.what);
        VantoriaAudioProcessor p;
        for (const auto& [id, v] : b.switches)
            setParameter(p, id, v);
        HostLog log;
        p.addListener(&log);
        ASSERT_EQ(p.presetLibrary().loadPresetFile(ch2), "");
        p.removeListener(&log);
        EXPECT_EQ(p.selectedPreampChannel(), 1);
        EXPECT_EQ(plainValues(p).at("CH2"), 1.0f);
        for (const auto* other : {"CH1", "CH3", "CH4"})
        {
            EXPECT_EQ(plainValues(p).at(other), 0.0f) << other;
            // Both positions exist because a load writes each parameter, even one that already has
            // the right value. If the others went off first, the group could be dark for a moment
            // and the selection would depend on what had played before.
            EXPECT_LT(log.whenSet(parameterIndex(p, "CH2"), 1.0f),
                      log.whenSet(parameterIndex(p, other), 0.0f))
                << other;
        }
    }
}

// A state saved while a host had two members of a group lit (or none) loads
// as the preset of the member that played, alone.
TEST(PresetLibrary, aStateWithSeveralOrNoMembersLitLoadsWithTheOneThatPlayed)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> switches;
        // Counts from 0, so CH4 is 3.
        int playing;
    };
    // The first two cases end with the same switches on, CH1, CH2 and CH4, yet expect different
    // channels. The switch values alone cannot tell them apart, so the saved state must also carry
    // the order of selection. In the last case all channels are off, and CH3 still counts because
    // the last member switched off keeps playing.
    const Case cases[] = {
        {"CH2 lit, then CH4", {{"CH2", 1.0f}, {"CH4", 1.0f}}, 3},
        {"CH4 lit, then CH2", {{"CH4", 1.0f}, {"CH2", 1.0f}}, 1},
        {"CH3 switched on, then every channel off", {{"CH3", 1.0f}, {"CH1", 0.0f}, {"CH3", 0.0f}}, 2},
    };
    Scratch s;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VantoriaAudioProcessor source;
        for (const auto& [id, v] : c.switches)
            setParameter(source, id, v);
        // Makes sure the state is saved with the intended channel playing; otherwise the
        // comparison after loading would prove nothing.
        ASSERT_EQ(source.selectedPreampChannel(), c.playing);
        const auto file = s.write("saved.xml", stateText(source));

        VantoriaAudioProcessor p;
        ASSERT_EQ(p.presetLibrary().loadPresetFile(file), "");
        EXPECT_EQ(p.selectedPreampChannel(), c.playing);
        // Checks all four switches: besides selecting the right channel, the load has to clean up
        // the others that were lit when the state was saved.
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(plainValues(p).at("CH" + juce::String(ch + 1)), ch == c.playing ? 1.0f : 0.0f) << ch;
    }
}

//==============================================================================
TEST(PresetLibrary, theCurrentPresetIsModifiedWhileAnyParameterDiffersFromIt)
{
    VantoriaAudioProcessor p;
    auto& library = p.presetLibrary();
    // Before the first load there is no preset to differ from, so the flag is false and the name
    // empty.
    EXPECT_EQ(library.getCurrentName(), "");
    EXPECT_FALSE(library.isModified());

    ASSERT_EQ(library.loadFactoryPreset(0), "");
    const auto name = library.getCurrentName();
    EXPECT_FALSE(library.isModified());
    // A mix of an integer knob, a continuous gain, two choices and a switch, so that each kind of
    // parameter is compared with the loaded value.
    for (const auto* id : {"Preamp CH4 Treble", "Output", "Oversampling Offline", "EL34", "Processing Mode"})
    {
        SCOPED_TRACE(id);
        auto& param = parameter(p, id);
        const float loaded = param.getValue();
        // Jumps to the end farther from the loaded value, 0 from above 0.5 and otherwise 1. That
        // changes every kind of parameter, including a switch that is already at one end.
        param.setValueNotifyingHost(loaded > 0.5f ? 0.0f : 1.0f);
        EXPECT_TRUE(library.isModified());
        param.setValueNotifyingHost(loaded);
        // The flag follows a comparison and does not latch: putting the old value back clears it,
        // and the name stays throughout.
        EXPECT_FALSE(library.isModified());
        EXPECT_EQ(library.getCurrentName(), name);
    }
}

TEST(PresetLibrary, savingWritesTheStateAndMakesItTheCurrentPreset)
{
    Scratch s;
    VantoriaAudioProcessor p;
    auto& library = p.presetLibrary();
    ASSERT_EQ(library.loadFactoryPreset(1), "");
    // Two edits on top of a factory preset, so the saved file has to hold the current values and
    // not those of the preset it began from.
    setParameter(p, "Preamp CH2 Treble", 77.0f);
    setParameter(p, "Output", -2.25f);
    ASSERT_TRUE(library.isModified());

    // "sub folder" does not exist yet, so the save has to create it.
    const auto file = s.folder.getChildFile("sub folder").getChildFile("My Tone.xml");
    ASSERT_EQ(library.savePresetFile(file), "");
    EXPECT_EQ(library.getCurrentName(), "My Tone");
    EXPECT_FALSE(library.isModified());
    // The processor's state as XML text, one line a parameter, without the
    // name of the preset it was made from (the file's name is its name).
    const auto text = file.loadFileAsString();
    EXPECT_FALSE(text.containsChar('\r'));
    const auto written = juce::parseXML(text);
    ASSERT_NE(written, nullptr);
    const auto state = juce::parseXML(stateText(p));
    // The live state names its current preset, but the file must not. The two attributes are
    // therefore taken off the live state before the rest is compared.
    EXPECT_EQ(state->getStringAttribute("presetName"), "My Tone");
    EXPECT_FALSE(written->hasAttribute("presetName"));
    EXPECT_FALSE(written->hasAttribute("presetModified"));
    state->removeAttribute("presetName");
    state->removeAttribute("presetModified");
    // false means that the order of attributes counts too.
    EXPECT_TRUE(written->isEquivalentTo(state.get(), false));

    VantoriaAudioProcessor q;
    ASSERT_EQ(q.presetLibrary().loadPresetFile(file), "");
    // Closes the circle: another processor that loads the file ends with the same values and takes
    // its name from the file.
    EXPECT_EQ(plainValues(q), plainValues(p));
    EXPECT_EQ(q.presetLibrary().getCurrentName(), "My Tone");
}

TEST(PresetLibrary, aSaveThatCannotBeWrittenKeepsTheCurrentPresetAndAnyOldFile)
{
    Scratch s;
    VantoriaAudioProcessor p;
    auto& library = p.presetLibrary();
    ASSERT_EQ(library.loadFactoryPreset(0), "");
    // Two ways to make a write fail: an ordinary file stands where the parent folder should be,
    // and a folder already occupies the target's name.
    const auto notAFolder = s.write("plain.txt", "not a folder");
    s.folder.getChildFile("taken.xml").createDirectory();

    for (const auto& file : {notAFolder.getChildFile("x.xml"), s.folder.getChildFile("taken.xml")})
    {
        const auto error = library.savePresetFile(file);
        EXPECT_TRUE(error.startsWith("cannot save")) << error;
        EXPECT_EQ(library.getCurrentName(), library.getFactoryPresetNames()[0]);
    }
    // The file that was in the way keeps its contents.
    EXPECT_EQ(notAFolder.loadFileAsString(), "not a folder");
}

//==============================================================================
TEST(PresetLibrary, userPresetsAreTheXmlFilesOfTheUserFolderInNaturalOrder)
{
    Scratch s;
    // Written out of order on purpose. Natural order reads digits as numbers, so 9 comes before
    // 10, while a plain text sort would put "b 10" first. The empty files are listed all the same,
    // since being found does not depend on a valid content.
    s.write("b 10.xml", "");
    s.write("b 9.xml", "");
    s.write("A.xml", "");
    s.write("notes.txt", "");
    // Has the extension but is a folder, so it must not be listed.
    s.folder.getChildFile("folder.xml").createDirectory();
    VantoriaAudioProcessor p;
    auto& library = p.presetLibrary();
    library.setUserPresetFolder(s.folder);
    juce::StringArray names;
    for (const auto& f : library.findUserPresets())
        names.add(f.getFileName());
    EXPECT_EQ(names, juce::StringArray({"A.xml", "b 9.xml", "b 10.xml"}));

    // A folder that does not exist gives an empty list and not an error.
    library.setUserPresetFolder(s.folder.getChildFile("none here"));
    EXPECT_TRUE(library.findUserPresets().isEmpty());
    EXPECT_TRUE(PresetLibrary::defaultUserPresetFolder().getFullPathName().endsWith("Tarnwick/Presets"));
}

TEST(PresetLibrary, aPresetNameGivesAFileNameInsideTheFolder)
{
    struct Case
    {
        const char* name;
        const char* fileName;
    };
    // Separators and characters such as ':' and '?' are dropped, not replaced, and leading dots
    // and spaces go as well. "../../etc/passwd" thus loses its slashes and then its dots, leaving
    // "etcpasswd". When nothing is left, the name becomes "Preset".
    const Case cases[] = {
        {"Crunch", "Crunch"},
        {"Edge of Breakup", "Edge of Breakup"},
        {"../../etc/passwd", "etcpasswd"},
        {"..", "Preset"},
        {"", "Preset"},
        {"  .hidden", "hidden"},
        {"a\\b/c", "abc"},
        {"Lead: big?", "Lead big"},
    };
    Scratch s;
    for (const auto& c : cases)
    {
        const auto fileName = PresetLibrary::fileNameFor(c.name);
        EXPECT_EQ(fileName, c.fileName) << c.name;
        // getChildFile resolves ".." and absolute paths, so an unchanged parent shows that the
        // name cannot lead out of the folder.
        EXPECT_EQ(s.folder.getChildFile(fileName + ".xml").getParentDirectory(), s.folder) << c.name;
    }

    // The extension is added only when it is absent, whatever its case; a different one is kept,
    // with .xml put after it.
    EXPECT_EQ(PresetLibrary::withPresetExtension(s.folder.getChildFile("x")).getFileName(), "x.xml");
    EXPECT_EQ(PresetLibrary::withPresetExtension(s.folder.getChildFile("x.XML")).getFileName(), "x.XML");
    EXPECT_EQ(PresetLibrary::withPresetExtension(s.folder.getChildFile("x.txt")).getFileName(), "x.txt.xml");
}
