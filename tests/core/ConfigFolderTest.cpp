#include "ProcessorTestSupport.h"

#include "core/ConfigFolder.h"
#include "core/PresetLibrary.h"
#include "core/UserSettings.h"

#include <cstdlib>

namespace
{
JuceRuntime runtime;

// Sets XDG_CONFIG_HOME (or removes it) for the life of the object.
struct ScopedConfigHome
{
    std::string saved;
    bool hadValue;
    explicit ScopedConfigHome(const char* value)
    {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadValue = old != nullptr;
        saved = hadValue ? old : "";
        if (value != nullptr)
            setenv("XDG_CONFIG_HOME", value, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    ~ScopedConfigHome()
    {
        if (hadValue)
            setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
};
} // namespace

// The settings file and the user presets live in one folder, which follows
// XDG_CONFIG_HOME when it is an absolute path and falls back to ~/.config.
TEST(ConfigFolder, settingsAndUserPresetsFollowTheConfigurationHome)
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    struct Case
    {
        const char* xdg; // nullptr: not set
        juce::File expected;
    };
    const Case cases[] = {
        {"/tmp/tarnwick-xdg-test", juce::File("/tmp/tarnwick-xdg-test/Tarnwick")},
        {nullptr, home.getChildFile(".config/Tarnwick")},
        {"", home.getChildFile(".config/Tarnwick")},
        {"relative/config", home.getChildFile(".config/Tarnwick")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.xdg == nullptr ? "unset" : c.xdg);
        ScopedConfigHome scoped(c.xdg);
        EXPECT_EQ(tarnwickConfigFolder(), c.expected);
        EXPECT_EQ(UserSettings::defaultFile(), c.expected.getChildFile("Tarnwick.settings"));
        EXPECT_EQ(PresetLibrary::defaultUserPresetFolder(), c.expected.getChildFile("Presets"));
    }
}

// A processor made under XDG_CONFIG_HOME lists and saves its user presets there.
TEST(ConfigFolder, aNewProcessorKeepsUserPresetsUnderTheConfigurationHome)
{
    juce::TemporaryFile temp;
    ASSERT_TRUE(temp.getFile().createDirectory());
    ScopedConfigHome scoped(temp.getFile().getFullPathName().toRawUTF8());
    VantoriaAudioProcessor p;
    EXPECT_EQ(p.presetLibrary().getUserPresetFolder(), temp.getFile().getChildFile("Tarnwick/Presets"));
    temp.getFile().deleteRecursively();
}
