#include "editor/Contrast.h"
#include "editor/Palette.h"

#include <gtest/gtest.h>

namespace
{
// The formula against the figures its guidelines print: black on white
// 21:1, #767676 on white 4.54:1 (the lightest grey that passes), a colour on
// itself 1:1.
TEST(Contrast, followsTheGuidelinesFormula)
{
    EXPECT_NEAR(Contrast::ratio(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(Contrast::ratio(0xFF767676, 0xFFFFFFFF), 4.54, 0.005);
    EXPECT_NEAR(Contrast::ratio(0xFFFFFFFF, 0xFF767676), 4.54, 0.005);
    EXPECT_NEAR(Contrast::ratio(Palette::gold, Palette::gold), 1.0, 1e-12);
}

// Every text of the window against the ground it is drawn on reaches 4.5:1.
TEST(Contrast, everyTextOfTheWindowIsReadableOnItsGround)
{
    const struct
    {
        const char* what;
        std::uint32_t text, ground;
    } pairs[] = {
        {"knob names", Palette::lightGrey, Palette::background},
        {"values", Palette::gold, Palette::background},
        {"switches and selectors", Palette::goldenrod, Palette::background},
        {"header", Palette::lightGrey, Palette::darkPanel},
        {"menu item highlighted", Palette::gold, Palette::darkPanel},
        {"meter scale", Palette::scaleText, Palette::background},
        {"a choice's placeholder in the header", Palette::scaleText, Palette::darkPanel},
        {"tuner scale", Palette::scaleText, Palette::tunerPanel},
        {"tuner figures", Palette::lightGrey, Palette::tunerPanel},
        {"tuner note in tune", Palette::inTune, Palette::tunerPanel},
        {"tuner note out of tune", Palette::gold, Palette::tunerPanel},
        {"tuner title", Palette::goldenrod, Palette::tunerPanel},
        {"no file loaded", Palette::quietText, Palette::background},
        {"refused file", Palette::warningText, Palette::background},
    };
    for (const auto& p : pairs)
        EXPECT_GE(Contrast::ratio(p.text, p.ground), 4.5) << p.what;
}
} // namespace
