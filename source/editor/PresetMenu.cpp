/*
 * Shows the library's current preset in a box and carries the user's choices to the library. A
 * click on the box builds a fresh menu, and the chosen item's id leads to a factory preset, a user
 * preset or a file chooser. Loads and saves hand the library's returned text to the report line,
 * then refresh the box; the timer refreshes it too and counts a report down. The menu and the
 * choosers answer asynchronously, so their callbacks hold a SafePointer and leave the component
 * alone once it is gone.
 */
#include "PresetMenu.h"

#include "core/PresetLibrary.h"

namespace
{
const juce::Colour headerBackground{0xFF2F3136};
const juce::Colour messageColour{0xFFE8776E};
const juce::Colour noteColour{0xFFE0B050}; // a preset loaded with adjustments
constexpr int boxWidth = 300;
constexpr int titleWidth = 130;  // the title's text, left free for it
constexpr int refreshMs = 200;   // name and mark refresh
constexpr int messageTicks = 40; // a report stays 8 s
const juce::String ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");

// Adds the capital and the full stop, so a text given to report comes without them: "cannot save
// x" becomes "Cannot save x.".
juce::String sentence(const juce::String& s)
{
    return s.substring(0, 1).toUpperCase() + s.substring(1) + ".";
}
} // namespace

// The framework's box opens its own list here; this one opens the preset
// menu, and closing it (hidePopup) lets the box open again on the next click.
void PresetMenu::Box::showPopup()
{
    if (onShowPopup)
        onShowPopup();
}

PresetMenu::PresetMenu(PresetLibrary& presets) : library(presets)
{
    box.setTextWhenNothingSelected("Presets");
    box.setTooltip("Factory and user presets");
    box.setTitle("Presets");
    box.onShowPopup = [this] { openMenu(); };
    addAndMakeVisible(box);
    refresh();
    startTimer(refreshMs);
}

PresetMenu::~PresetMenu()
{
    stopTimer();
}

void PresetMenu::paint(juce::Graphics& g)
{
    if (message.isEmpty())
        return;
    g.setColour(headerBackground);
    g.fillRect(messageArea);
    g.setColour(messageIsNote ? noteColour : messageColour);
    g.setFont(juce::Font("Roboto", "Bold", 14.0f));
    g.drawFittedText(message, messageArea.reduced(4, 1), juce::Justification::centredRight, 2, 0.9f);
}

void PresetMenu::resized()
{
    auto area = getLocalBounds();
    // Each cut shortens `area`, so the order matters: at a width of 700 the box's strip takes 300,
    // the title 130, and the message gets the 270 between them. The jmin calls keep each cut
    // within what a narrow window has left.
    box.setBounds(area.removeFromRight(juce::jmin(area.getWidth(), boxWidth)).reduced(2, 3));
    area.removeFromLeft(juce::jmin(area.getWidth(), titleWidth));
    messageArea = area;
}

// Only the box, and a report while one shows, take clicks; the rest of the
// title stays the title's.
bool PresetMenu::hitTest(int x, int y)
{
    return box.getBounds().contains(x, y) || (message.isNotEmpty() && messageArea.contains(x, y));
}

void PresetMenu::mouseUp(const juce::MouseEvent&)
{
    // An empty report clears the line. The box is a child with its own clicks, so this runs for
    // clicks on the message.
    report({});
}

//==============================================================================
juce::PopupMenu PresetMenu::createMenu()
{
    const auto& current = library.getCurrentName();
    juce::PopupMenu menu;
    menu.addSectionHeader("Factory");
    const auto& factory = library.getFactoryPresetNames();
    // An item's id is its list's base plus its index, so each list has room for 1000 entries
    // before its ids reach the next range.
    for (int i = 0; i < factory.size(); ++i)
        menu.addItem(firstFactoryItemId + i, factory[i], true, factory[i] == current);

    // Kept as a member because the user items' ids are indices into this very list; a file added
    // while the menu is open cannot shift the choice.
    listedUserPresets = library.findUserPresets();
    if (!listedUserPresets.isEmpty())
    {
        menu.addSectionHeader("User");
        for (int i = 0; i < listedUserPresets.size(); ++i)
        {
            const auto name = listedUserPresets[i].getFileNameWithoutExtension();
            menu.addItem(firstUserItemId + i, name, true, name == current);
        }
    }
    menu.addSeparator();
    menu.addItem(loadItemId, "Load" + ellipsis);
    menu.addItem(saveItemId, "Save" + ellipsis);
    return menu;
}

void PresetMenu::menuItemChosen(int itemId)
{
    // The ranges are open upwards, so the highest ids must be tested first: 2001 would also pass
    // as a user item, and a user item as a factory one. Id 1003 gives user index 2.
    if (itemId == loadItemId)
        chooseFileToLoad();
    else if (itemId == saveItemId)
        chooseFileToSave();
    else if (itemId >= firstUserItemId)
        loadUserPreset(itemId - firstUserItemId);
    else if (itemId >= firstFactoryItemId)
        loadFactoryPreset(itemId - firstFactoryItemId);
}

void PresetMenu::openMenu()
{
    createMenu().showMenuAsync(juce::PopupMenu::Options()
                                   .withTargetComponent(&box)
                                   .withMinimumWidth(box.getWidth())
                                   .withStandardItemHeight(22),
                               [safe = SafePointer<PresetMenu>(this)](int itemId)
                               {
                                   if (safe == nullptr)
                                       return;
                                   // Runs before the id is looked at, so a menu dismissed without
                                   // a choice (id 0) also lets the box open again.
                                   safe->box.hidePopup();
                                   if (itemId != 0)
                                       safe->menuItemChosen(itemId);
                               });
}

//==============================================================================
void PresetMenu::loadFactoryPreset(int index)
{
    reportLoad(library.loadFactoryPreset(index));
    refresh();
}

void PresetMenu::loadUserPreset(int index)
{
    // The list is empty until createMenu has run, and an index outside it is ignored.
    if (juce::isPositiveAndBelow(index, listedUserPresets.size()))
        loadPresetFile(listedUserPresets[index]);
}

void PresetMenu::loadPresetFile(const juce::File& file)
{
    reportLoad(library.loadPresetFile(file));
    refresh();
}

void PresetMenu::savePresetFile(const juce::File& file)
{
    // An empty result means success and clears a report still showing from an earlier attempt.
    report(library.savePresetFile(file));
    refresh();
}

void PresetMenu::chooseFileToLoad()
{
    auto folder = library.getUserPresetFolder();
    // Loading does not create a missing preset folder; the chooser starts in the home folder
    // instead.
    if (!folder.isDirectory())
        folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    // Held in a member because launchAsync returns while the dialog is still open, and the chooser
    // must live until it closes.
    chooser = std::make_unique<juce::FileChooser>("Load a Tarnwick preset", folder, "*.xml");
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [safe = SafePointer<PresetMenu>(this)](const juce::FileChooser& fc)
                         {
                             const auto file = fc.getResult();
                             // A cancelled dialog gives an empty File.
                             if (safe != nullptr && file != juce::File())
                                 safe->loadPresetFile(file);
                         });
}

void PresetMenu::chooseFileToSave()
{
    const auto folder = library.getUserPresetFolder();
    // Created before the dialog opens, so that it has the folder to start in.
    folder.createDirectory();
    const auto& current = library.getCurrentName();
    const auto suggestion = folder.getChildFile(
        PresetLibrary::fileNameFor(current.isNotEmpty() ? current : "My Preset") + ".xml");
    chooser =
        std::make_unique<juce::FileChooser>("Save the settings as a Tarnwick preset", suggestion, "*.xml");
    chooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                             juce::FileBrowserComponent::warnAboutOverwriting,
                         [safe = SafePointer<PresetMenu>(this)](const juce::FileChooser& fc)
                         {
                             const auto chosen = fc.getResult();
                             if (safe == nullptr || chosen == juce::File())
                                 return;
                             // The chooser asked about replacing the name as typed; a
                             // preset file it did not ask about is not replaced.
                             const auto file = PresetLibrary::withPresetExtension(chosen);
                             if (file != chosen && file.exists())
                                 safe->report("cannot save " + file.getFileName().quoted() +
                                              ": it exists already; choose it to replace it");
                             else
                                 safe->savePresetFile(file);
                         });
}

//==============================================================================
void PresetMenu::reportLoad(const juce::String& error)
{
    // An error takes precedence over a note. A load with neither reaches report with an empty
    // text, which clears the line.
    if (error.isEmpty() && library.getLoadNote().isNotEmpty())
        report(library.getLoadNote(), true);
    else
        report(error);
}

void PresetMenu::report(const juce::String& error, bool note)
{
    messageIsNote = note;
    message = error.isEmpty() ? juce::String() : sentence(error);
    // Each report restarts the full count; an empty one sets it to 0, so the timer has nothing
    // left to clear.
    messageTicksLeft = message.isEmpty() ? 0 : messageTicks;
    repaint();
}

void PresetMenu::refresh()
{
    const auto text = getShownText();
    // Written only when it differs, so most ticks leave the box alone, and without notification,
    // since a refreshed name is not a choice by the user.
    if (box.getText() != text)
        box.setText(text, juce::dontSendNotification);
}

juce::String PresetMenu::getShownText() const
{
    const auto& name = library.getCurrentName();
    // With an empty text the box shows the prompt set in the constructor.
    if (name.isEmpty())
        return {};
    return library.isModified() ? name + " *" : name;
}

void PresetMenu::timerCallback()
{
    refresh();
    // The test for above 0 comes first, so the count stops at 0 and the message is cleared once,
    // on the tick that reaches it.
    if (messageTicksLeft > 0 && --messageTicksLeft == 0)
        report({});
}
