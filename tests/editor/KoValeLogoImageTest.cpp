#include "EditorTestSupport.h"

namespace
{
JuceRuntime runtime;

TEST(KoValeLogoImage, keepsItsOutlineCentredWithinATwoPixelMarginAndUndistorted)
{
    KoValeLogoImage logo;
    const auto drawn = logo.getLogoPath().getBounds();
    ASSERT_FALSE(drawn.isEmpty());
    const auto aspect = drawn.getWidth() / drawn.getHeight();

    // Wide, tall, square and tiny boxes; the last repeats the first, so the
    // outline is re-fitted from its own current bounds without drift.
    const juce::Rectangle<int> sizes[] = {{0, 0, 60, 30}, {0, 0, 300, 80}, {0, 0, 40, 120},
                                          {0, 0, 64, 64}, {0, 0, 10, 8},   {0, 0, 60, 30}};
    for (const auto& size : sizes)
    {
        SCOPED_TRACE(size.toString());
        logo.setBounds(size);
        const auto fitted = logo.getLogoPath().getBounds();
        const auto target = size.reduced(2).toFloat();

        EXPECT_NEAR(fitted.getWidth() / fitted.getHeight(), aspect, 1e-3 * aspect);
        EXPECT_NEAR(fitted.getCentreX(), target.getCentreX(), 1e-3f);
        EXPECT_NEAR(fitted.getCentreY(), target.getCentreY(), 1e-3f);
        EXPECT_TRUE(target.expanded(1e-3f).contains(fitted));
        // It touches the margin on the side that limits it.
        const bool fillsWidth = std::abs(fitted.getWidth() - target.getWidth()) < 1e-3f;
        const bool fillsHeight = std::abs(fitted.getHeight() - target.getHeight()) < 1e-3f;
        EXPECT_TRUE(fillsWidth || fillsHeight);
    }
}

TEST(KoValeLogoImage, paintsTheOutlineLightOnDarkAndReportsClicks)
{
    KoValeLogoImage logo;
    logo.setSize(140, 85); // the outline at scale 10 less the margins
    const auto image = logo.createComponentSnapshot(logo.getLocalBounds());

    EXPECT_EQ(image.getPixelAt(1, 1), juce::Colour(0xFF2F3136));
    EXPECT_EQ(image.getPixelAt(70, 75), juce::Colour(0xFFCCCCCC)); // lower part of the badge

    int clicks = 0;
    logo.mouseUp(mouseEvent(logo, {10.0f, 10.0f}, leftButton)); // no callback set: nothing happens
    logo.onClick = [&] { ++clicks; };
    logo.mouseUp(mouseEvent(logo, {10.0f, 10.0f}, leftButton));
    EXPECT_EQ(clicks, 1);
}
} // namespace
