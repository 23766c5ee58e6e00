// tarnwick-icon: draws the desktop icon of the Standalone from the maker's
// vector logo, into an XDG icon theme folder.
//
//   tarnwick-icon THEME_FOLDER        e.g. ~/.local/share/icons/hicolor
//
// Writes THEME_FOLDER/NxN/apps/tarnwick.png for N = 16 ... 512 and
// THEME_FOLDER/scalable/apps/tarnwick.svg: the logo's mark centred on a
// rounded square of the logo's own field colour, 80 % of the icon wide.

#include "editor/KoValeLogoImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
constexpr float cornerRadius = 0.18f; // of the icon's side
constexpr float markWidth = 0.80f;    // of the icon's side

int fail(const juce::String& message)
{
    std::fprintf(stderr, "tarnwick-icon: error: %s\n", message.toRawUTF8());
    return 1;
}

// The mark scaled and centred into a square of side `size`.
juce::Path markIn(float size)
{
    KoValeLogoImage logo;
    auto mark = logo.getLogoPath();
    const auto area =
        juce::Rectangle<float>(size, size).withSizeKeepingCentre(size * markWidth, size * markWidth);
    mark.applyTransform(mark.getTransformToScaleToFit(area, true, juce::Justification::centred));
    return mark;
}

juce::Image draw(int size)
{
    const auto side = static_cast<float>(size);
    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Graphics g(image);
    g.setColour(KoValeLogoImage::backgroundColour);
    g.fillRoundedRectangle(0.0f, 0.0f, side, side, side * cornerRadius);
    g.setColour(KoValeLogoImage::markColour);
    g.fillPath(markIn(side));
    return image;
}

juce::String svgNumber(float v)
{
    return juce::String(v, 3).trimCharactersAtEnd("0").trimCharactersAtEnd(".");
}

// The same icon as SVG: the path walked element by element in absolute
// coordinates on a 256-unit square.
juce::String svg()
{
    const float side = 256.0f;
    juce::String d;
    const auto mark = markIn(side);
    for (juce::Path::Iterator it(mark); it.next();)
    {
        using E = juce::Path::Iterator::PathElementType;
        switch (it.elementType)
        {
        case E::startNewSubPath:
            d << "M" << svgNumber(it.x1) << " " << svgNumber(it.y1) << " ";
            break;
        case E::lineTo:
            d << "L" << svgNumber(it.x1) << " " << svgNumber(it.y1) << " ";
            break;
        case E::quadraticTo:
            d << "Q" << svgNumber(it.x1) << " " << svgNumber(it.y1) << " " << svgNumber(it.x2) << " "
              << svgNumber(it.y2) << " ";
            break;
        case E::cubicTo:
            d << "C" << svgNumber(it.x1) << " " << svgNumber(it.y1) << " " << svgNumber(it.x2) << " "
              << svgNumber(it.y2) << " " << svgNumber(it.x3) << " " << svgNumber(it.y3) << " ";
            break;
        case E::closePath:
            d << "Z ";
            break;
        }
    }
    const auto hex = [](juce::Colour c) { return "#" + c.toDisplayString(false).toLowerCase(); };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
           "  <rect width=\"256\" height=\"256\" rx=\"" +
           svgNumber(side * cornerRadius) + "\" fill=\"" + hex(KoValeLogoImage::backgroundColour) +
           "\"/>\n"
           "  <path fill-rule=\"nonzero\" fill=\"" +
           hex(KoValeLogoImage::markColour) + "\" d=\"" + d.trimEnd() +
           "\"/>\n"
           "</svg>\n";
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: tarnwick-icon THEME_FOLDER (e.g. ~/.local/share/icons/hicolor)\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto theme = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));

    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
    {
        const auto folder =
            theme.getChildFile(juce::String(size) + "x" + juce::String(size)).getChildFile("apps");
        if (!folder.createDirectory())
            return fail("cannot create " + folder.getFullPathName());
        const auto file = folder.getChildFile("tarnwick.png");
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat png;
        if (!out.openedOk() || !png.writeImageToStream(draw(size), out))
            return fail("cannot write " + file.getFullPathName());
    }
    const auto scalable = theme.getChildFile("scalable").getChildFile("apps");
    if (!scalable.createDirectory() || !scalable.getChildFile("tarnwick.svg").replaceWithText(svg()))
        return fail("cannot write " + scalable.getChildFile("tarnwick.svg").getFullPathName());
    std::printf("tarnwick-icon: %s\n", theme.getFullPathName().toRawUTF8());
    return 0;
}
