#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class PresetLibrary;

// The preset menu in the window's header. It lies over the title's area: a
// box at its right shows the current preset's name, marked " *" while any
// parameter differs from it, and opens the menu: the factory presets, the
// user's presets, "Load..." and "Save..." (through a file chooser, in the user
// preset folder). A preset that cannot be loaded or saved is reported in a
// line beside the title for a few seconds, or until clicked; nothing else
// changes then. A preset that loads with adjustments (an unknown parameter
// ignored, a value limited to its range, a missing one at its default) says
// what they were in the same place.
class PresetMenu : public juce::Component, private juce::Timer
{
public:
    explicit PresetMenu(PresetLibrary& library);
    ~PresetMenu() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool hitTest(int x, int y) override;
    void mouseUp(const juce::MouseEvent& event) override;

    // What the menu's items do (the file items once a file is chosen).
    void loadFactoryPreset(int index);
    void loadUserPreset(int index); // as listed by the menu last created
    void loadPresetFile(const juce::File& file);
    void savePresetFile(const juce::File& file);

    // The menu as it opens now, and what choosing one of its items does.
    juce::PopupMenu createMenu();
    void menuItemChosen(int itemId);

    // Brings the box's text up to date (the timer does so five times a second).
    void refresh();
    // The box's text: the current preset's name and mark, or a prompt.
    juce::String getShownText() const;
    // What is reported over the header now; empty when nothing is.
    const juce::String& getMessage() const { return message; }

    juce::ComboBox& getBox() { return box; }

    static constexpr int firstFactoryItemId = 1;
    static constexpr int firstUserItemId = 1001;
    static constexpr int loadItemId = 2001;
    static constexpr int saveItemId = 2002;

private:
    // A combo box that shows the name and the box's arrow, with this menu
    // instead of a list of items.
    struct Box : juce::ComboBox
    {
        std::function<void()> onShowPopup;
        void showPopup() override;
    };

    void timerCallback() override;
    void openMenu();
    void chooseFileToLoad();
    void chooseFileToSave();
    void report(const juce::String& error, bool note = false);
    void reportLoad(const juce::String& error);

    PresetLibrary& library;
    Box box;
    juce::String message;
    bool messageIsNote = false; // an adjustment, not a failure
    juce::Rectangle<int> messageArea;
    int messageTicksLeft = 0;
    juce::Array<juce::File> listedUserPresets;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetMenu)
};
