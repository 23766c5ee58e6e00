#include "AboutDialog.h"

AboutDialog::AboutDialog(std::function<void()> onClose)
    : homeLink("tarnwick.example", juce::URL("https://tarnwick.example"))
{
    aboutLabel.setJustificationType(juce::Justification::centredTop);
    closeButton.onClick = std::move(onClose);

    addAndMakeVisible(closeButton);
    addAndMakeVisible(aboutLabel);
    addAndMakeVisible(homeLink);

    setLookAndFeel(&dialogLookAndFeel);
}

AboutDialog::~AboutDialog()
{
    setLookAndFeel(nullptr);
}

void AboutDialog::setAboutText(const juce::String& text)
{
    aboutLabel.setText(text, juce::dontSendNotification);
}

void AboutDialog::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

// The top 100 pixels stay empty; the link sits below them, the text under the
// link and the close button along the bottom edge. Nothing goes negative when
// the dialog is smaller than that.
void AboutDialog::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto buttonHeight = juce::jmin(height, 20);
    const auto above = height - buttonHeight;

    closeButton.setBounds(0, above, width, buttonHeight);
    homeLink.setBounds(0, juce::jmin(above, 100), width, juce::jmax(juce::jmin(above - 100, 20), 0));
    aboutLabel.setBounds(0, 120, width, juce::jmax(above - 120, 0));
}
