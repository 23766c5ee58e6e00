/*
 * Checks two ways in which a window scale and a tuner reference outlive the object that holds
 * them: a settings file and a processor's saved state. The file tests write through one
 * UserSettings and read through a second on the same path, or plant broken content first and
 * expect 100 and 440. The state tests hand a memory block from one processor to another, which
 * either takes the values in it or keeps what it had.
 */
#include "ProcessorTestSupport.h"

#include "core/UserSettings.h"

namespace
{
JuceRuntime runtime;

struct SettingsFolder
{
    // This object only reserves a unique path, so the constructor makes a directory there. The
    // destructor removes it recursively, because a directory that still holds a settings file
    // can't be deleted as a single file.
    juce::TemporaryFile folder;
    SettingsFolder() { folder.getFile().createDirectory(); }
    ~SettingsFolder() { folder.getFile().deleteRecursively(); }
    juce::File file(const char* name = "Tarnwick.settings") const
    {
        return folder.getFile().getChildFile(name);
    }
};

TEST(UserSettings, choicesAreWrittenToTheFileAndReadBackFromIt)
{
    SettingsFolder folder;
    const auto file = folder.file("nested/Tarnwick.settings"); // its folder does not exist yet
    {
        // The inner scope destroys this instance before the file is opened again, so the second
        // instance has to get 150 and 432 from disk.
        UserSettings settings(file);
        EXPECT_EQ(settings.windowScale(), 100.0);
        EXPECT_EQ(settings.tunerReference(), 440.0);
        settings.setWindowScale(150.0);
        settings.setTunerReference(432.0);
        EXPECT_TRUE(settings.save());
    }
    ASSERT_TRUE(file.existsAsFile());
    UserSettings again(file);
    EXPECT_EQ(again.windowScale(), 150.0);
    EXPECT_EQ(again.tunerReference(), 432.0);
}

// A file the player (or a crash) left broken, or values from elsewhere, are
// ignored: the defaults apply.
TEST(UserSettings, brokenOrOutOfRangeFilesGiveTheDefaults)
{
    struct Case
    {
        const char* name;
        const char* content;
    };
    // The truncated entry breaks off after the digits 15, so a reader that salvaged partial values
    // would report 15 instead of 100. In the last two entries both values are unusable, and each
    // has to fall back by itself.
    const Case cases[] = {
        {"empty", ""},
        {"not XML", "\x01\x02garbage\xff"},
        {"truncated XML", "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"windowScale\" val=\"15"},
        {"out of range", "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"windowScale\" val=\"1000\"/>"
                         "<VALUE name=\"tunerReference\" val=\"415\"/></PROPERTIES>"},
        {"not numbers", "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"windowScale\" val=\"big\"/>"
                        "<VALUE name=\"tunerReference\" val=\"-440\"/></PROPERTIES>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SettingsFolder folder;
        const auto file = folder.file();
        ASSERT_TRUE(file.replaceWithText(c.content));
        UserSettings settings(file);
        EXPECT_EQ(settings.windowScale(), 100.0);
        EXPECT_EQ(settings.tunerReference(), 440.0);
    }
    {
        SCOPED_TRACE("missing");
        SettingsFolder folder;
        UserSettings settings(folder.file());
        EXPECT_EQ(settings.windowScale(), 100.0);
        EXPECT_EQ(settings.tunerReference(), 440.0);
    }
}

// The window size and the tuner reference travel in the project's state; a
// state without them (or with values out of range) leaves what the instance
// has, and does not change the sound.
TEST(ProcessorState, windowScaleAndTunerReferenceAreSavedAndRestored)
{
    struct Case
    {
        const char* name;
        double scale, reference;                 // set before saving (0: not chosen)
        double restoredScale, restoredReference; // on a fresh instance that had 125 % and 442 Hz
    };
    const Case cases[] = {
        {"both chosen", 150.0, 432.0, 150.0, 432.0},
        {"size only", 75.0, 0.0, 75.0, 442.0},
        {"neither", 0.0, 0.0, 125.0, 442.0},
        {"extremes", 200.0, 450.0, 200.0, 450.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VantoriaAudioProcessor saved;
        // A zero in the table skips the setter, so the state is saved with that value never
        // chosen. For "size only" the restored instance takes 75 from the state and keeps its own
        // 442.
        if (c.scale > 0.0)
            saved.setWindowScale(c.scale);
        if (c.reference > 0.0)
            saved.setTunerReference(c.reference);
        juce::MemoryBlock state;
        saved.getStateInformation(state);

        VantoriaAudioProcessor restored;
        restored.setWindowScale(125.0);
        restored.setTunerReference(442.0);
        restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_EQ(restored.windowScale(), c.restoredScale);
        EXPECT_EQ(restored.tunerReference(), c.restoredReference);
        // The tuner is asked separately, since a restored reference must reach the analyser as
        // well as the processor's own getter.
        EXPECT_EQ(restored.tuner().reference(), c.restoredReference);
    }
}

TEST(ProcessorState, outOfRangeSizeOrReferenceInAStateIsIgnored)
{
    VantoriaAudioProcessor saved;
    juce::MemoryBlock state;
    saved.getStateInformation(state);
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_NE(xml, nullptr);
    // Writing into the XML puts the values in the state without passing through the setters, so
    // the check made while restoring is what gets tested.
    xml->setAttribute("windowScale", 5000.0);
    xml->setAttribute("tunerReference", 1.0e9);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary(*xml, edited);

    VantoriaAudioProcessor restored;
    restored.setStateInformation(edited.getData(), static_cast<int>(edited.getSize()));
    // Zero is what a processor reports when nothing was chosen, unlike UserSettings, which answers
    // with its defaults.
    EXPECT_EQ(restored.windowScale(), 0.0);
    EXPECT_EQ(restored.tunerReference(), 0.0);
}
} // namespace
