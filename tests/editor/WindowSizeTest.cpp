#include "EditorTestSupport.h"

namespace
{
JuceRuntime runtime;

// Every size choice gives the design's proportions, draws at that size (the
// snapshot tool's picture), and lays the content out unchanged at the
// design's coordinates, scaled as a whole.
TEST(WindowSize, everySizeChoiceScalesTheWholeWindow)
{
    const struct
    {
        int percent, width, height;
    } cases[] = {{150, 1500, 738}, {75, 750, 369}, {200, 2000, 984}, {100, 1000, 492}, {125, 1250, 615}};
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& editor = *pe.editor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.percent);
        editor.getSizeBox().setSelectedId(c.percent, juce::sendNotificationSync);

        EXPECT_EQ(editor.getWidth(), c.width);
        EXPECT_EQ(editor.getHeight(), c.height);
        EXPECT_EQ(pe.processor->windowScale(), c.percent);
        EXPECT_EQ(pe.processor->userSettings().windowScale(), c.percent);
        EXPECT_EQ(editor.getContent().getBounds(), juce::Rectangle<int>(0, 0, 1000, 492));
        EXPECT_EQ(editor.getVersionLabel().getBounds(), juce::Rectangle<int>(900, 0, 100, 30));

        // The CH3 button's centre lands where the scale puts it.
        const auto centre = editor.getLocalPoint(&editor.getChannelButton(2),
                                                 editor.getChannelButton(2).getLocalBounds().getCentre());
        const auto designCentre = juce::Rectangle<int>(474, 300, 87, 30).getCentre();
        EXPECT_NEAR(centre.x, designCentre.x * c.percent / 100.0, 1.0);
        EXPECT_NEAR(centre.y, designCentre.y * c.percent / 100.0, 1.0);

        const auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
        EXPECT_EQ(image.getWidth(), c.width);
        EXPECT_EQ(image.getHeight(), c.height);
    }
}

// Text is drawn afresh at the larger size, not magnified: at 200 % the
// title's glyph edges are as sharp as at 100 % (a bitmap scaled up would
// blur every edge over two pixels).
TEST(WindowSize, textStaysCrispWhenTheWindowGrows)
{
    const auto edgeSharpness = [](int percent)
    {
        ProcessorWithEditor pe;
        pe.openEditor();
        pe.editor->setScalePercent(percent);
        const auto s = percent / 100.0f;
        const auto area = juce::Rectangle<float>(60.0f, 0.0f, 120.0f, 30.0f) * s;
        const auto image = pe.editor->createComponentSnapshot(area.toNearestInt(), true, 1.0f);
        // The steepest brightness step between neighbouring pixels.
        float steepest = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 1; x < image.getWidth(); ++x)
                steepest = std::max(steepest, std::abs(image.getPixelAt(x, y).getBrightness() -
                                                       image.getPixelAt(x - 1, y).getBrightness()));
        return steepest;
    };
    const float at100 = edgeSharpness(100);
    const float at200 = edgeSharpness(200);
    EXPECT_GT(at100, 0.4f);
    EXPECT_GE(at200, 0.9f * at100);
}

// Dragging the corner (the host resizes the window) keeps the aspect, stays
// within 75..200 %, and is the player's choice: the project's size and the
// default of new windows.
TEST(WindowSize, aResizeByTheHostKeepsTheAspectAndBecomesTheProjectsSize)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& editor = *pe.editor;
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_TRUE(editor.isResizable());

    const struct
    {
        int askedWidth, askedHeight, width, height;
    } cases[] = {
        {1250, 615, 1250, 615}, {3000, 1476, 2000, 984}, {300, 148, 750, 369}, {1100, 541, 1100, 541}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.askedWidth);
        auto bounds = juce::Rectangle<int>(0, 0, c.askedWidth, c.askedHeight);
        constrainer->checkBounds(bounds, editor.getBounds(), {}, false, false, true, true);
        editor.setBounds(bounds);
        EXPECT_EQ(editor.getWidth(), c.width);
        EXPECT_NEAR(editor.getHeight(), c.height, 1);
        EXPECT_NEAR(pe.processor->windowScale(), 100.0 * c.width / 1000.0, 1e-9);
    }
    // A corner dragged out of proportion comes back to it.
    auto skewed = juce::Rectangle<int>(0, 0, 1300, 900);
    constrainer->checkBounds(skewed, editor.getBounds(), {}, false, false, true, true);
    EXPECT_NEAR(static_cast<double>(skewed.getWidth()) / skewed.getHeight(), 1000.0 / 492.0, 0.01);

    EXPECT_EQ(editor.getSizeBox().getText(), "110 %");
    ASSERT_TRUE(pe.processor->userSettings().save());
    EXPECT_EQ(UserSettings(pe.settingsFile.getFile()).windowScale(), 110.0);
}

// A new window opens at the project's size; a project that has none opens at
// the player's last choice.
TEST(WindowSize, aNewWindowOpensAtTheProjectsSizeElseAtTheLastChoice)
{
    {
        ProcessorWithEditor pe;
        pe.processor->userSettings().setWindowScale(150.0);
        pe.openEditor();
        EXPECT_EQ(pe.editor->getWidth(), 1500);
        EXPECT_EQ(pe.editor->getSizeBox().getSelectedId(), 150);
    }
    {
        ProcessorWithEditor pe;
        pe.processor->userSettings().setWindowScale(150.0);
        pe.processor->setWindowScale(75.0);
        pe.openEditor();
        EXPECT_EQ(pe.editor->getWidth(), 750);
        // Opening is not a choice: the player's default stays.
        EXPECT_EQ(pe.processor->userSettings().windowScale(), 150.0);
    }
    {
        // A project saved at 125 % reopens at 125 %, also in an open window.
        ProcessorWithEditor saved;
        saved.processor->setWindowScale(125.0);
        juce::MemoryBlock state;
        saved.processor->getStateInformation(state);
        ProcessorWithEditor pe;
        pe.openEditor();
        pe.processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        pe.editor->refreshDisplays(0.0);
        EXPECT_EQ(pe.editor->getWidth(), 1250);
        std::unique_ptr<juce::AudioProcessorEditor> second(pe.processor->createEditor());
        EXPECT_EQ(second->getWidth(), 1250);
    }
}

// The window never opens or grows beyond the screen's usable area (less the
// host window's frame, 16 x 80 px): a saved size that does not fit is taken
// down to the largest that does, in the window, the project and the player's
// default; the corner and the size choice stop there too.
TEST(WindowSize, theWindowFitsTheScreenItOpensOn)
{
    const struct
    {
        int screenWidth, screenHeight; // usable area
        double projectScale;           // 0: the project has none
        double defaultScale;           // the settings file's
        double opensAt, projectAfter, defaultAfter, largest;
    } cases[] = {
        // 1920 x 1200 less a 40 px panel: 2000 x 984 would not fit, 190.4 % does.
        {1920, 1160, 200.0, 100.0, 190.4, 190.4, 100.0, 190.4},
        {1920, 1160, 0.0, 200.0, 190.4, 0.0, 190.4, 190.4},
        {1920, 1160, 150.0, 200.0, 150.0, 150.0, 190.4, 190.4},
        // 1366 x 768 less a panel: the height limits, (738 - 80) / 492.
        {1366, 738, 150.0, 100.0, 133.7, 133.7, 100.0, 133.7},
        {1366, 738, 75.0, 125.0, 75.0, 75.0, 125.0, 133.7},
        // A screen too small even for 75 % opens at 75 %, the smallest.
        {800, 400, 100.0, 100.0, 75.0, 75.0, 75.0, 75.0},
        // A 4K screen takes every size.
        {3840, 2110, 200.0, 200.0, 200.0, 200.0, 200.0, 200.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.screenWidth) + "x" + juce::String(c.screenHeight) + " project " +
                     juce::String(c.projectScale) + " default " + juce::String(c.defaultScale));
        ProcessorWithEditor pe;
        ScreenFit::overrideUsableArea(juce::Rectangle<int>(0, 0, c.screenWidth, c.screenHeight));
        if (c.projectScale > 0.0)
            pe.processor->setWindowScale(c.projectScale);
        pe.processor->userSettings().setWindowScale(c.defaultScale);
        pe.openEditor();
        auto& editor = *pe.editor;

        EXPECT_NEAR(editor.scalePercent(), c.opensAt, 0.1);
        EXPECT_NEAR(editor.largestScale(), c.largest, 1e-9);
        EXPECT_LE(editor.getWidth() + ScreenFit::frameWidth, std::max(c.screenWidth, 766));
        EXPECT_NEAR(pe.processor->windowScale(), c.projectAfter, 1e-9);
        EXPECT_NEAR(pe.processor->userSettings().windowScale(), c.defaultAfter, 1e-9);

        // Neither the size choice nor the corner goes beyond the screen.
        for (const int percent : VantoriaAudioProcessorEditor::sizeChoices)
            EXPECT_EQ(editor.getSizeBox().isItemEnabled(percent), percent <= c.largest) << percent;
        editor.setScalePercent(200.0);
        EXPECT_NEAR(editor.scalePercent(), c.largest, 0.1);
        auto asked = juce::Rectangle<int>(0, 0, 4000, 1968);
        editor.getConstrainer()->checkBounds(asked, editor.getBounds(), {}, false, false, true, true);
        EXPECT_NEAR(asked.getWidth(), 10.0 * c.largest, 1.0);
    }
}

// A project saved on a larger screen, restored in an open window, plays at
// the size that fits this one and keeps that size.
TEST(WindowSize, aRestoredSizeLargerThanTheScreenIsTakenDown)
{
    ProcessorWithEditor saved;
    saved.processor->setWindowScale(200.0);
    juce::MemoryBlock state;
    saved.processor->getStateInformation(state);

    ProcessorWithEditor pe;
    ScreenFit::overrideUsableArea(juce::Rectangle<int>(0, 0, 1920, 1160));
    pe.openEditor();
    pe.processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    pe.editor->refreshDisplays(0.0);
    EXPECT_NEAR(pe.editor->scalePercent(), 190.4, 0.1);
    EXPECT_NEAR(pe.processor->windowScale(), 190.4, 1e-9);
}

// A window already open whose screen shrinks (another screen, a lower
// resolution) is taken down at the next display tick.
TEST(WindowSize, aWindowWhoseScreenShrinksIsTakenDown)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    pe.editor->setScalePercent(200.0);
    ASSERT_EQ(pe.editor->getWidth(), 2000);

    ScreenFit::overrideUsableArea(juce::Rectangle<int>(1920, 0, 1366, 738));
    pe.editor->refreshDisplays(1.0 / 30.0);
    EXPECT_NEAR(pe.editor->scalePercent(), 133.7, 0.1);
    EXPECT_NEAR(pe.processor->windowScale(), 133.7, 1e-9);
    EXPECT_FALSE(pe.editor->getSizeBox().isItemEnabled(150));
}
} // namespace
