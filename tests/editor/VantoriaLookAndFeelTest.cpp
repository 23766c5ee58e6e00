/*
 * Tests how the look-and-feel paints toggle buttons and how it lays out, sets up and picks fonts
 * for other controls. The toggle tests share a fixture that draws one button into an image, and
 * isGold and isClear then judge single pixels of it. An image shows the button as it was when
 * render() ran, so state is set first and each change needs a new render. The later tests ask a
 * look-and-feel of their own directly and paint nothing.
 */
#include "EditorTestSupport.h"

namespace
{
JuceRuntime runtime;

const juce::Colour goldenrod{0xFFDAA520};

// Subtracting 8-bit channels gives an int, so differences may be negative and need std::abs. Each
// channel may be off by 2 at most: red 218 accepts 216 to 220.
bool isGold(juce::Colour c)
{
    // Alpha a little below full where the rounded ends curve through a pixel.
    return c.getAlpha() > 230 && std::abs(c.getRed() - goldenrod.getRed()) < 3 &&
           std::abs(c.getGreen() - goldenrod.getGreen()) < 3 &&
           std::abs(c.getBlue() - goldenrod.getBlue()) < 3;
}

// Alphas from 5 to 230 satisfy neither check, so a half-covered pixel fails whichever one is
// expected.
bool isClear(juce::Colour c)
{
    return c.getAlpha() < 5;
}

// A 200 x 30 toggle drawn alone: every pixel it does not paint stays transparent.
struct ToggleFixture : ::testing::Test
{
    // Declared first, hence destroyed last: a look-and-feel must outlive the components that use
    // it.
    VantoriaLookAndFeel lookAndFeel;
    juce::Component parent;
    juce::ToggleButton toggle{"DRIVE"};

    void SetUp() override
    {
        // The toggle has no look of its own and inherits this one through its parent.
        parent.setLookAndFeel(&lookAndFeel);
        parent.addAndMakeVisible(toggle);
        parent.setSize(200, 30);
        toggle.setBounds(0, 0, 200, 30);
    }

    void TearDown() override { parent.setLookAndFeel(nullptr); }

    juce::Image render() { return toggle.createComponentSnapshot(toggle.getLocalBounds()); }

    // The strongest alpha in the text area between the indicator and the pill's right end.
    static int maxTextAlpha(const juce::Image& image)
    {
        // Rows 7 to 22 and columns 30 to 170 miss both outline and indicator, so only text counts.
        // The maximum ignores the fainter antialiased glyph edges; with no text the result is 0.
        int alpha = 0;
        for (int y = 7; y <= 22; ++y)
            for (int x = 30; x <= 170; ++x)
                alpha = std::max(alpha, static_cast<int>(image.getPixelAt(x, y).getAlpha()));
        return alpha;
    }
};

TEST_F(ToggleFixture, drawsThePillOutlineInsetByFourPixels)
{
    const auto image = render();
    // The 2-pixel outline is centred on the pill's edge: rows 3-4 and 25-26,
    // columns 3-4 and 195-196 at the rounded ends.
    struct Pixel
    {
        int x, y;
        bool gold;
    };
    // Inset by 4, the pill's edges lie at y = 4 and 30 - 4 = 26. A 2-pixel line centred there
    // covers 3 to 5 and 25 to 27. Clear pixels on both sides of each gold pair of rows catch a
    // line that is too thick or shifted.
    const Pixel pixels[] = {
        {100, 2, false}, {100, 3, true},   {100, 4, true},   {100, 5, false},  {100, 24, false},
        {100, 25, true}, {100, 26, true},  {100, 27, false}, {2, 15, false},   {3, 15, true},
        {4, 15, true},   {195, 15, true},  {196, 15, true},  {197, 15, false}, {190, 15, false},
        {0, 0, false},   {199, 29, false},
    };
    for (const auto& p : pixels)
    {
        const auto c = image.getPixelAt(p.x, p.y);
        EXPECT_EQ(p.gold ? isGold(c) : isClear(c), true)
            << p.x << ", " << p.y << ": " << c.toDisplayString(true);
    }
}

TEST_F(ToggleFixture, drawsAFourteenPixelIndicatorFilledOnlyWhenOn)
{
    for (const bool on : {false, true})
    {
        SCOPED_TRACE(on ? "on" : "off");
        toggle.setToggleState(on, juce::dontSendNotification);
        const auto image = render();

        // Pixels 8 to 21 inclusive make 14, centred in the height: (30 - 14) / 2 = 8.
        for (const auto& corner : {juce::Point<int>{8, 8}, {21, 8}, {8, 21}, {21, 21}})
            EXPECT_TRUE(isGold(image.getPixelAt(corner.x, corner.y))) << corner.toString();
        for (const auto& outside : {juce::Point<int>{7, 15}, {22, 15}, {15, 7}, {15, 22}})
            EXPECT_TRUE(isClear(image.getPixelAt(outside.x, outside.y))) << outside.toString();

        // Both checks are needed: a faintly tinted centre is not gold, yet not clear either.
        EXPECT_EQ(isGold(image.getPixelAt(15, 15)), on);
        EXPECT_EQ(isClear(image.getPixelAt(15, 15)), !on);
    }
}

// A member of a one-of choice (pedal, channel, tube) has a round indicator: a
// ring whose box corners stay clear, with a dot in it only when on.
TEST_F(ToggleFixture, aOneOfMemberDrawsARingWithADotWhenOn)
{
    // The mark stays on the toggle, but each test gets a fresh fixture.
    VantoriaLookAndFeel::markAsOneOf(toggle);
    for (const bool on : {false, true})
    {
        SCOPED_TRACE(on ? "on" : "off");
        toggle.setToggleState(on, juce::dontSendNotification);
        const auto image = render();

        for (const auto& corner : {juce::Point<int>{8, 8}, {21, 8}, {8, 21}, {21, 21}})
            EXPECT_TRUE(isClear(image.getPixelAt(corner.x, corner.y))) << corner.toString();
        for (const auto& ring : {juce::Point<int>{9, 15}, {20, 15}, {15, 9}, {15, 20}})
            EXPECT_TRUE(isGold(image.getPixelAt(ring.x, ring.y))) << ring.toString();
        // Between the ring and the dot, clear either way.
        EXPECT_TRUE(isClear(image.getPixelAt(11, 15)));
        EXPECT_EQ(isGold(image.getPixelAt(15, 15)), on);
    }
}

TEST_F(ToggleFixture, disabledTextIsDrawnAtHalfOpacityAndTheOutlineAtFull)
{
    const auto enabled = render();
    // Proves that some glyph pixel is fully opaque, so the maximum below measures the text's
    // opacity.
    EXPECT_EQ(maxTextAlpha(enabled), 255);

    // A component counts as disabled when its parent is, so both ways must look alike. Each pass
    // re-enables what it disabled, keeping the two cases apart.
    for (const bool disableParent : {false, true})
    {
        SCOPED_TRACE(disableParent ? "parent disabled" : "toggle disabled");
        (disableParent ? static_cast<juce::Component&>(parent) : toggle).setEnabled(false);
        const auto disabled = render();
        // Half of 255 is 127.5, so rounding either way passes.
        EXPECT_NEAR(maxTextAlpha(disabled), 128, 1);
        EXPECT_TRUE(isGold(disabled.getPixelAt(100, 4)));
        EXPECT_TRUE(isGold(disabled.getPixelAt(8, 8)));
        (disableParent ? static_cast<juce::Component&>(parent) : toggle).setEnabled(true);
    }
}

//==============================================================================
struct TextBoxCase
{
    juce::Slider::TextEntryBoxPosition position;
    juce::Rectangle<int> bounds;
};

TEST(VantoriaLookAndFeel, placesTheValueBoxBesideOrInTheMiddleOfTheSlider)
{
    VantoriaLookAndFeel lookAndFeel;
    // In an 86 x 71 slider, centring gives x = (86 - 50) / 2 = 18 and y = (71 - 20) / 2 = 25,
    // rounded down. The far sides give 86 - 50 = 36 and 71 - 20 = 51.
    const TextBoxCase cases[] = {
        {juce::Slider::TextBoxLeft, {0, 25, 50, 20}},
        {juce::Slider::TextBoxRight, {36, 25, 50, 20}},
        {juce::Slider::TextBoxAbove, {18, 0, 50, 20}},
        {juce::Slider::TextBoxBelow, {18, 51, 50, 20}},
        {centredTextBox, {18, 25, 50, 20}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.position));
        juce::Slider slider(juce::Slider::RotaryVerticalDrag, c.position);
        slider.setTextBoxStyle(c.position, false, 50, 20);
        slider.setSize(86, 71);
        EXPECT_EQ(lookAndFeel.getSliderLayout(slider).textBoxBounds, c.bounds);
    }
}

TEST(VantoriaLookAndFeel, onlyAValueBoxOnTheDialLetsClicksThrough)
{
    VantoriaLookAndFeel lookAndFeel;
    for (const auto position : {juce::Slider::TextBoxLeft, juce::Slider::TextBoxRight,
                                juce::Slider::TextBoxAbove, juce::Slider::TextBoxBelow, centredTextBox})
    {
        juce::Slider slider(juce::Slider::RotaryVerticalDrag, position);
        // The caller owns the returned label, so the unique_ptr frees it.
        std::unique_ptr<juce::Label> box(lookAndFeel.createSliderTextBox(slider));
        bool self = true, children = true;
        box->getInterceptsMouseClicks(self, children);
        const bool onDial = position == centredTextBox;
        EXPECT_EQ(self, !onDial) << static_cast<int>(position);
        if (onDial)
        {
            EXPECT_FALSE(children);
        }
    }
}

TEST(VantoriaLookAndFeel, asksForBoldRobotoAt20ForEveryTextItSupplies)
{
    VantoriaLookAndFeel lookAndFeel;
    juce::Label label;
    juce::ComboBox box;
    juce::TextButton button;
    // The button height of 30 must not change the font: 20 is expected all the same.
    for (const auto& font : {lookAndFeel.getLabelFont(label), lookAndFeel.getComboBoxFont(box),
                             lookAndFeel.getPopupMenuFont(), lookAndFeel.getTextButtonFont(button, 30)})
    {
        EXPECT_EQ(font.getTypefaceName(), "Roboto");
        EXPECT_EQ(font.getTypefaceStyle(), "Bold");
        EXPECT_FLOAT_EQ(font.getHeight(), 20.0f);
    }
}
} // namespace
