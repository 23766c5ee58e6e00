#pragma once

#include "VantoriaLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Credits over the whole editor: the about text, a link to the maker's web
// page and a "Close" button whose click calls the close callback.
class AboutDialog : public juce::Component
{
public:
    explicit AboutDialog(std::function<void()> onClose);
    ~AboutDialog() override;

    void setAboutText(const juce::String& text);

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::TextButton& getCloseButton() { return closeButton; }
    juce::Label& getAboutLabel() { return aboutLabel; }
    juce::HyperlinkButton& getHomeLink() { return homeLink; }

private:
    VantoriaLookAndFeel dialogLookAndFeel;
    juce::TextButton closeButton{"Close"};
    juce::Label aboutLabel;
    juce::HyperlinkButton homeLink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AboutDialog)
};
