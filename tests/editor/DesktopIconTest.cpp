#include "EditorTestSupport.h"

#include "editor/KoValeLogoImage.h"

#include <cstdlib>

namespace
{
JuceRuntime runtime;
} // namespace

// tarnwick-icon draws the desktop icon from the logo into an icon theme
// folder: every size square, transparent past its rounded corners, the
// logo's field at its rim and the mark's colour inside, and an SVG the
// framework's own parser reads at the same size.
TEST(DesktopIcon, everySizeIsTheLogoOnItsRoundedField)
{
    juce::TemporaryFile theme;
    const auto command =
        juce::String("'") + TARNWICK_ICON_PATH + "' '" + theme.getFile().getFullPathName() + "' >/dev/null";
    ASSERT_EQ(std::system(command.toRawUTF8()), 0);

    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
    {
        SCOPED_TRACE(size);
        const auto file = theme.getFile().getChildFile(juce::String(size) + "x" + juce::String(size) +
                                                       "/apps/tarnwick.png");
        const auto image = juce::ImageFileFormat::loadFrom(file);
        ASSERT_TRUE(image.isValid()) << file.getFullPathName();
        EXPECT_EQ(image.getWidth(), size);
        EXPECT_EQ(image.getHeight(), size);
        // Outside the rounded corner (at 16 px its 2.9 px radius leaves the
        // corner pixel an antialiased 3 % covered).
        EXPECT_LT(image.getPixelAt(0, 0).getAlpha(), 16);
        EXPECT_EQ(image.getPixelAt(size / 2, size / 40), KoValeLogoImage::backgroundColour); // the rim
        // Some pixels carry the mark's colour.
        int mark = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                mark += image.getPixelAt(x, y) == KoValeLogoImage::markColour ? 1 : 0;
        EXPECT_GT(mark, size * size / 10);
    }

    const auto svg = juce::parseXML(theme.getFile().getChildFile("scalable/apps/tarnwick.svg"));
    ASSERT_NE(svg, nullptr);
    const auto drawable = juce::Drawable::createFromSVG(*svg);
    ASSERT_NE(drawable, nullptr);
    EXPECT_EQ(drawable->getDrawableBounds(), juce::Rectangle<float>(256.0f, 256.0f));
    theme.getFile().deleteRecursively();
}
