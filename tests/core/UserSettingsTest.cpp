#include "ProcessorTestSupport.h"

#include "core/UserSettings.h"

#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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

// Two instances (two plug-ins in one session) that read the file before
// either chose anything: each write updates its own key in the file as it
// stands, and each instance reads the other's choice.
TEST(UserSettings, twoInstancesKeepEachOthersChoices)
{
    SettingsFolder folder;
    const auto file = folder.file();
    UserSettings a(file), b(file);
    EXPECT_EQ(a.windowScale(), 100.0);
    EXPECT_EQ(b.tunerReference(), 440.0);

    a.setWindowScale(150.0);
    ASSERT_TRUE(a.save());
    b.setTunerReference(432.0);
    ASSERT_TRUE(b.save());
    {
        UserSettings fresh(file);
        EXPECT_EQ(fresh.windowScale(), 150.0);
        EXPECT_EQ(fresh.tunerReference(), 432.0);
    }
    EXPECT_EQ(a.tunerReference(), 432.0);
    EXPECT_EQ(b.windowScale(), 150.0);

    // The same key from both: the later choice holds, in the file and in both.
    b.setWindowScale(90.0);
    ASSERT_TRUE(b.save());
    EXPECT_EQ(a.windowScale(), 90.0);
    a.setTunerReference(445.0); // a's own change, not yet written, reads back at once
    EXPECT_EQ(a.tunerReference(), 445.0);
    EXPECT_EQ(b.tunerReference(), 432.0);
    ASSERT_TRUE(a.save());
    UserSettings fresh(file);
    EXPECT_EQ(fresh.windowScale(), 90.0);
    EXPECT_EQ(fresh.tunerReference(), 445.0);
}

// A broken file is ignored and replaced by the next write; a write that
// fails (here the framework's temporary file beside it cannot be named: its
// name would exceed the file system's limit) leaves the file as it was and
// the choice pending.
TEST(UserSettings, aBrokenFileIsReplacedAndAFailedWriteChangesNothing)
{
    {
        SettingsFolder folder;
        const auto file = folder.file();
        ASSERT_TRUE(file.replaceWithText("\x01\x02garbage\xff"));
        UserSettings settings(file);
        settings.setTunerReference(435.0);
        ASSERT_TRUE(settings.save());
        UserSettings fresh(file);
        EXPECT_EQ(fresh.tunerReference(), 435.0);
        EXPECT_EQ(fresh.windowScale(), 100.0);
    }
    {
        SettingsFolder folder;
        const auto file = folder.file((std::string(240, 's') + ".settings").c_str());
        {
            // Written in place: a name this long is fine on its own.
            std::ofstream out(file.getFullPathName().toStdString(), std::ios::binary);
            out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                   "  <VALUE name=\"windowScale\" val=\"125.0\"/>\n</PROPERTIES>\n";
        }
        juce::MemoryBlock before;
        ASSERT_TRUE(file.loadFileAsData(before));
        ASSERT_GT(before.getSize(), 0u);

        UserSettings settings(file);
        settings.setTunerReference(432.0);
        EXPECT_FALSE(settings.save());
        juce::MemoryBlock after;
        ASSERT_TRUE(file.loadFileAsData(after));
        EXPECT_EQ(after, before);
        EXPECT_EQ(settings.tunerReference(), 432.0); // still this instance's choice
        UserSettings fresh(file);
        EXPECT_EQ(fresh.windowScale(), 125.0);
        EXPECT_EQ(fresh.tunerReference(), 440.0);
    }
}

// Two processes writing their own key as fast as they can: each update of
// the file is made under the lock on the file as it stands, so both last
// choices are in it at the end. The processes are this test program again,
// in the writer mode below.
constexpr const char* writerVariable = "TARNWICK_SETTINGS_WRITER";
constexpr int writerRounds = 40;

TEST(UserSettings, twoProcessesWritingAtOnceKeepBothChoices)
{
    SettingsFolder folder;
    const auto file = folder.file();
    const auto spawn = [&](const char* key)
    {
        const std::string setting =
            std::string(writerVariable) + "=" + file.getFullPathName().toStdString() + "|" + key;
        std::vector<char*> environment;
        for (char** e = environ; *e != nullptr; ++e)
            environment.push_back(*e);
        environment.push_back(const_cast<char*>(setting.c_str()));
        environment.push_back(nullptr);
        std::string self =
            juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString();
        std::string filter = "--gtest_filter=UserSettingsWriter.*";
        char* arguments[] = {self.data(), filter.data(), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, arguments, environment.data()), 0);
        return pid;
    };
    const pid_t scale = spawn("windowScale");
    const pid_t reference = spawn("tunerReference");
    for (const pid_t pid : {scale, reference})
    {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << pid;
    }
    UserSettings fresh(file);
    EXPECT_EQ(fresh.windowScale(), 100.0 + writerRounds);
    EXPECT_EQ(fresh.tunerReference(), 430.0 + 0.5 * writerRounds);
}

// Runs only as a writer started by the test above.
TEST(UserSettingsWriter, writesItsKeyRoundAfterRound)
{
    const char* setting = std::getenv(writerVariable);
    if (setting == nullptr)
        GTEST_SKIP() << "a writer process of twoProcessesWritingAtOnceKeepBothChoices";
    const juce::StringArray parts = juce::StringArray::fromTokens(setting, "|", "");
    ASSERT_EQ(parts.size(), 2);
    UserSettings settings{juce::File(parts[0])};
    for (int round = 1; round <= writerRounds; ++round)
    {
        if (parts[1] == "windowScale")
            settings.setWindowScale(100.0 + round);
        else
            settings.setTunerReference(430.0 + 0.5 * round);
        ASSERT_TRUE(settings.save());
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
