// The preset menu in the window's header: where it lies, what it lists, and
// what choosing, loading and saving presets does to the parameters, the
// pages and the name it shows.

#include "EditorTestSupport.h"

#include "core/PresetLibrary.h"

#include <dlfcn.h>

namespace
{
JuceRuntime runtime;

struct Scratch
{
    // Declared before folder, which is initialised from it: members are built in declaration
    // order, so swapping the two would read dir unconstructed.
    juce::TemporaryFile dir;
    juce::File folder;
    Scratch() : folder(dir.getFile()) { folder.createDirectory(); }
    // TemporaryFile's own destructor deletes a single file or an empty folder, so the presets
    // inside have to go first, here.
    ~Scratch() { folder.deleteRecursively(); }
};

// A window whose user presets live in a folder of the test's own.
struct Window : ProcessorWithEditor
{
    // A member of the derived struct, so it is built after the base's processor and removed before
    // the base's editor and processor are destroyed.
    Scratch scratch;
    Window()
    {
        // Set before openEditor(), so the window is built on a library that already looks at the
        // test's folder.
        processor->presetLibrary().setUserPresetFolder(scratch.folder);
        openEditor();
    }
    PresetMenu& menu() { return editor->getPresetMenu(); }
    PresetLibrary& library() { return processor->presetLibrary(); }
};

struct MenuItem
{
    int id;
    juce::String text;
};

// The entries a user can pick, in menu order, without separators and headings. The iterator does
// not descend into submenus; a submenu would count as one entry.
std::vector<MenuItem> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (!it.getItem().isSeparator && !it.getItem().isSectionHeader)
            items.push_back({it.getItem().itemID, it.getItem().text});
    return items;
}

// A popup menu is a window of its own. On a bare X server without a window
// manager, showing one draws an X error, which Xlib's default handler makes
// fatal; a host's process (or the framework's own standalone set-up)
// installs a lenient handler, as this does.
int ignoreXError(void*, void*)
{
    // Xlib ignores the value a handler returns; returning at all, instead of exiting, is what
    // keeps the process alive.
    return 0;
}

// Looks Xlib up at run time, so the test needs neither its headers nor a link to it; void* stands
// in for its pointer types. If the library or the symbol is absent nothing happens. The handler is
// set for the whole process and stays in place for the tests that follow, so the library is not
// closed again.
void tolerateXErrors()
{
    using Handler = int (*)(void*, void*);
    if (void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto* setHandler = reinterpret_cast<Handler (*)(Handler)>(dlsym(x11, "XSetErrorHandler")))
            setHandler(ignoreXError);
}

// The position in `group` of the first switch that is on, or -1 if none is: values 0, 1, 0 give 1.
// An id absent from `values` makes at() throw.
int playingIndex(const std::map<juce::String, float>& values, const juce::StringArray& group)
{
    for (int i = 0; i < group.size(); ++i)
        if (values.at(group[i]) > 0.5f)
            return i;
    return -1;
}
} // namespace

TEST(PresetMenu, liesOverTheRightOfTheTitleAndTakesClicksOnlyThere)
{
    Window w;
    auto& editor = *w.editor;
    EXPECT_EQ(editor.getTitleLabel().getBounds(), juce::Rectangle<int>(60, 0, 660, 30));
    EXPECT_EQ(w.menu().getBounds(), editor.getTitleLabel().getBounds());
    // The box's bounds are relative to the menu; adding the menu's position gives window
    // coordinates, which getComponentAt() below expects.
    const auto box = w.menu().getBox().getBounds() + w.menu().getPosition();
    // The box ends at 422 + 296 = 718, 2 px short of the title's right edge at 720, with 3 px free
    // above and below it in the 30 px row.
    EXPECT_EQ(box, juce::Rectangle<int>(422, 3, 296, 24));

    // getComponentAt() returns the deepest component, which may be a child of the combo box, so a
    // descendant counts as a hit too.
    auto* hit = editor.getComponentAt(box.getCentre());
    EXPECT_TRUE(hit == &w.menu().getBox() || w.menu().getBox().isParentOf(hit));
    // Both points lie inside the menu's bounds (60 to 720) but left of the box at 422, so the menu
    // has to let the click through to the title beneath it.
    EXPECT_EQ(editor.getComponentAt(juce::Point<int>(100, 15)), &editor.getTitleLabel());
    EXPECT_EQ(editor.getComponentAt(juce::Point<int>(400, 15)), &editor.getTitleLabel());
}

TEST(PresetMenu, listsTheFactoryPresetsTheUserPresetsThenLoadAndSave)
{
    Window w;
    // The listed name comes from the file's name; this preset is only listed here, not loaded.
    w.scratch.folder.getChildFile("My Tone.xml").replaceWithText("<Tarnwick/>");
    const auto items = itemsOf(w.menu().createMenu());

    const auto& factory = w.library().getFactoryPresetNames();
    // The 3 are the one user preset, "Load…" and "Save…". With headings and separators filtered
    // out, a factory preset's index is also its position in the list.
    ASSERT_EQ(items.size(), static_cast<size_t>(factory.size()) + 3);
    for (int i = 0; i < factory.size(); ++i)
    {
        EXPECT_EQ(items[static_cast<size_t>(i)].text, factory[i]);
        EXPECT_EQ(items[static_cast<size_t>(i)].id, PresetMenu::firstFactoryItemId + i);
    }
    const auto user = items[static_cast<size_t>(factory.size())];
    EXPECT_EQ(user.text, "My Tone");
    EXPECT_EQ(user.id, PresetMenu::firstUserItemId);
    EXPECT_EQ(items[items.size() - 2].text, juce::String::fromUTF8("Load\xe2\x80\xa6"));
    EXPECT_EQ(items[items.size() - 2].id, PresetMenu::loadItemId);
    EXPECT_EQ(items.back().text, juce::String::fromUTF8("Save\xe2\x80\xa6"));
    EXPECT_EQ(items.back().id, PresetMenu::saveItemId);
}

// The box opens the preset menu on every click, not only on the first.
TEST(PresetMenu, theBoxOpensThePresetMenuEachTimeItIsClicked)
{
    // Has to run before the first popup is shown.
    tolerateXErrors();
    Window w;
    // A menu opens beside a window on screen, and stays open while the
    // application has the focus.
    w.editor->addToDesktop(0);
    w.editor->toFront(true);
    ASSERT_TRUE(dispatchUntil([] { return juce::Process::isForegroundProcess(); }));
    auto& box = w.menu().getBox();
    for (int click = 0; click < 2; ++click)
    {
        SCOPED_TRACE(click);
        const auto centre = box.getLocalBounds().getCentre().toFloat();
        box.mouseDown(mouseEvent(box, centre, leftButton));
        box.mouseUp(mouseEvent(box, centre, leftButton));
        // The menu opens and closes through the message loop, so it is pumped after the click, and
        // again after the dismissal so that the next click meets a closed menu.
        dispatchFor(100);
        // Returns true only if a menu was open, which is the proof that this click opened one.
        EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
        dispatchFor(100);
    }
}

TEST(PresetMenu, choosingAFactoryPresetSetsItsParametersPagesAndName)
{
    Window w;
    auto& editor = *w.editor;
    const auto& names = ParameterNames::shared();
    // A processor made directly has no preset name to show; aNewInstanceShowsTheFactoryToneItPlays
    // covers the instance a host gets.
    EXPECT_EQ(w.menu().getBox().getText(), "");
    for (int i = 0; i < w.library().getNumFactoryPresets(); ++i)
    {
        const auto name = w.library().getFactoryPresetNames()[i];
        SCOPED_TRACE(name);
        // Takes the item's id as the popup would deliver it, so no menu has to be on screen.
        w.menu().menuItemChosen(PresetMenu::firstFactoryItemId + i);

        juce::String error;
        // Read from the library a second time, as the expected values; entry k belongs to the
        // reader's parameterId(k).
        const auto preset = w.library().getFactoryPreset(i, error);
        ASSERT_TRUE(preset.has_value()) << error;
        const auto values = plainValues(*w.processor);
        const auto& reader = w.library().getReader();
        for (int k = 0; k < reader.size(); ++k)
            EXPECT_NEAR(values.at(reader.parameterId(k)), preset->values[static_cast<size_t>(k)], 1e-4)
                << reader.parameterId(k); // a float parameter keeps it to float precision
        EXPECT_EQ(w.menu().getBox().getText(), name);
        EXPECT_EQ(w.menu().getMessage(), "");

        // Positions in the name lists double as page and button numbers in the editor.
        const int channel = playingIndex(values, names.preampChannelNames);
        const int tube = playingIndex(values, names.powerAmpTypeNames);
        const int pedal = playingIndex(values, names.driveTypeNames);
        // The pages follow the parameters through the message loop, so they are waited for, about
        // a second at most.
        EXPECT_TRUE(dispatchUntil(
            [&]
            {
                return editor.getPreampPage(channel).isVisible() &&
                       editor.getPowerAmpPage(tube).isVisible() && editor.getDrivePage(pedal).isVisible();
            }));
        EXPECT_TRUE(editor.getChannelButton(channel).getToggleState());
    }
}

TEST(PresetMenu, aKnobMovedInTheWindowMarksThePresetModified)
{
    Window w;
    auto& editor = *w.editor;
    w.menu().loadFactoryPreset(0);
    const auto name = w.library().getFactoryPresetNames()[0];
    ASSERT_EQ(w.menu().getBox().getText(), name);

    const auto channel = w.processor->selectedPreampChannel();
    auto* gain = findKnob(editor.getPreampPage(channel), "Gain");
    ASSERT_NE(gain, nullptr);
    const auto loaded = gain->slider->getValue();
    gain->slider->setValue(loaded + 7.0, juce::sendNotificationSync);
    EXPECT_TRUE(dispatchUntil([&] { return w.menu().getBox().getText() == name + " *"; }));

    // Back at the loaded value the star has to go: "modified" means different from the preset, not
    // touched since loading.
    gain->slider->setValue(loaded, juce::sendNotificationSync);
    EXPECT_TRUE(dispatchUntil([&] { return w.menu().getBox().getText() == name; }));
}

TEST(PresetMenu, aSavedPresetLoadsBackToTheSameState)
{
    Window w;
    w.menu().loadFactoryPreset(2);
    setParameter(*w.processor, "Preamp CH3 Bass", 81.0f);
    setParameter(*w.processor, "Output", -4.5f);
    setParameter(*w.processor, "Oversampling", 6.0f);
    // Compared below with exact equality, so the values have to survive the trip through the
    // file's text without rounding.
    const auto saved = plainValues(*w.processor);
    const auto file = w.scratch.folder.getChildFile("Late Night.xml");
    w.menu().savePresetFile(file);
    EXPECT_EQ(w.menu().getMessage(), "");
    EXPECT_EQ(w.menu().getBox().getText(), "Late Night");

    w.menu().loadFactoryPreset(5);
    // Without this difference a load that did nothing would pass the checks below.
    ASSERT_NE(plainValues(*w.processor), saved);

    // Listed under the user presets, and chosen from there.
    const auto items = itemsOf(w.menu().createMenu());
    // Found by name, as the id depends on where the file falls in the list.
    const auto user =
        std::find_if(items.begin(), items.end(), [](const auto& i) { return i.text == "Late Night"; });
    ASSERT_NE(user, items.end());
    w.menu().menuItemChosen(user->id);
    EXPECT_EQ(plainValues(*w.processor), saved);
    EXPECT_EQ(w.menu().getBox().getText(), "Late Night");

    // Moves the state away again, so that loading by file is tested apart from choosing in the
    // menu.
    w.menu().loadFactoryPreset(5);
    w.menu().loadPresetFile(file);
    EXPECT_EQ(plainValues(*w.processor), saved);
    EXPECT_EQ(w.menu().getMessage(), "");
}

TEST(PresetMenu, aBadFileIsReportedInTheWindowAndChangesNothing)
{
    Window w;
    w.menu().loadFactoryPreset(1);
    setParameter(*w.processor, "Input", 2.0f);
    const auto name = w.library().getFactoryPresetNames()[1];
    const auto before = plainValues(*w.processor);
    // The star arrives through the message loop. Waiting for it before the load lets the later
    // check of the name show that the failed load left it alone.
    ASSERT_TRUE(dispatchUntil([&] { return w.menu().getBox().getText() == name + " *"; }));

    const auto bad = w.scratch.folder.getChildFile("half.xml");
    // Cut off inside the second PARAM, after a complete one that sets Input to 0.0. Input stands
    // at 2.0, so a loader that applied values while reading would be caught by the comparison with
    // `before`.
    bad.replaceWithText(
        "<Tarnwick selectionOrder=\"TS CH1 6L6\">\n  <PARAM id=\"Input\" value=\"0.0\"/>\n  <PARAM id=\"Out");
    w.menu().loadPresetFile(bad);
    EXPECT_TRUE(w.menu().getMessage().startsWith("Cannot load \"half.xml\": it is not XML"))
        << w.menu().getMessage();
    EXPECT_EQ(plainValues(*w.processor), before);
    EXPECT_EQ(w.menu().getBox().getText(), name + " *");

    // The report shows beside the title, in its own colour, until clicked.
    const auto image = w.editor->createComponentSnapshot({160, 0, 440, 30});
    // A grey pixel has equal channels and cannot have red above 0xC0 with green below 0xA0, so one
    // match means coloured text; the loops stop there.
    bool reported = false;
    for (int y = 0; y < image.getHeight() && !reported; ++y)
        for (int x = 0; x < image.getWidth() && !reported; ++x)
            reported = image.getPixelAt(x, y).getRed() > 0xC0 && image.getPixelAt(x, y).getGreen() < 0xA0;
    EXPECT_TRUE(reported);
    // Left of the box at 422, where clicks go to the title when there is no report; while one
    // shows, the menu itself takes them.
    const juce::Point<float> onReport{300.0f, 15.0f};
    auto* target = w.editor->getComponentAt(onReport.toInt());
    ASSERT_EQ(target, &w.menu());
    // mouseUp() expects the menu's own coordinates: 300 - 60 = 240 across, 15 down.
    w.menu().mouseUp(mouseEvent(w.menu(), onReport - w.menu().getPosition().toFloat(), leftButton));
    EXPECT_EQ(w.menu().getMessage(), "");
    EXPECT_EQ(w.editor->getComponentAt(onReport.toInt()), &w.editor->getTitleLabel());
}

// A preset from a newer version loads what is known, and the window says in
// one line what it left out; the box shows the preset.
TEST(PresetMenu, aForgivenPresetLoadsAndTheWindowSaysWhatWasAdjusted)
{
    Window w;
    const auto file = w.scratch.folder.getChildFile("Newer.xml");
    // One file with three things to forgive: a value over its range, an unknown parameter, and all
    // the other parameters missing.
    file.replaceWithText("<Tarnwick selectionOrder=\"SD CH2 EL34\">\n"
                         "  <PARAM id=\"CH2\" value=\"1\"/>\n  <PARAM id=\"CH1\" value=\"0\"/>\n"
                         "  <PARAM id=\"Preamp CH2 Gain\" value=\"100.4\"/>\n"
                         "  <PARAM id=\"Preamp CH2 Sparkle\" value=\"7\"/>\n</Tarnwick>");
    w.menu().loadPresetFile(file);
    const auto& message = w.menu().getMessage();
    EXPECT_TRUE(message.startsWith("Loaded \"Newer\" with ")) << message;
    EXPECT_TRUE(message.contains("ignored the unknown parameter \"Preamp CH2 Sparkle\"")) << message;
    EXPECT_TRUE(message.contains("\"Preamp CH2 Gain\" 100.4 limited to 100")) << message;
    EXPECT_TRUE(message.contains("missing parameters at their defaults")) << message;
    EXPECT_EQ(w.value("Preamp CH2 Gain"), 100.0f);
    // Channels count from 0, so CH2 is 1.
    EXPECT_EQ(w.processor->selectedPreampChannel(), 1);
    EXPECT_EQ(w.menu().getBox().getText(), "Newer");
}

// The plug-in's entry point for hosts, declared at global scope to match its definition; the
// caller owns the object it returns.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// What a host creates: its window's preset box names the tone it plays.
TEST(PresetMenu, aNewInstanceShowsTheFactoryToneItPlays)
{
    // Not Window, whose constructor would open the editor on its own processor before it could be
    // replaced.
    ProcessorWithEditor window;
    window.processor.reset(dynamic_cast<VantoriaAudioProcessor*>(createPluginFilter()));
    ASSERT_NE(window.processor, nullptr);
    // The constructor redirected the settings of the processor just replaced; the new one needs it
    // again, before the editor opens.
    window.processor->userSettings().useFile(window.settingsFile.getFile());
    window.openEditor();
    EXPECT_EQ(window.editor->getPresetMenu().getBox().getText(), PresetLibrary::newInstancePresetName());
}
