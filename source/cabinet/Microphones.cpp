/*
 * Maps each microphone kind to its display name and to the constants of its capsule, through two
 * independent switches that must both gain a case when a kind is added.
 */
#include "Microphones.h"

const char* microphoneKindName(MicrophoneKind kind)
{
    switch (kind)
    {
    case MicrophoneKind::dynamicCardioid:
        return "Dynamic";
    case MicrophoneKind::ribbonFigureEight:
        return "Ribbon";
    case MicrophoneKind::smallCondenser:
        return "Condenser";
    }
    return nullptr;
}

MicrophoneParameters microphoneOfKind(MicrophoneKind kind)
{
    // Fields no case assigns keep their defaults, so an unlisted kind returns a wholly default
    // capsule.
    MicrophoneParameters m;
    switch (kind)
    {
    case MicrophoneKind::dynamicCardioid:
        // The pattern 0.5 + 0.5 cos(theta) gives 1 in front, 0.5 at 90 degrees and 0 behind.
        m.gradientShare = 0.5;
        m.diaphragmRadius = 0.011;
        m.lowCut = 70.0;
        m.lowCutQ = 0.6;
        m.presence = {4500.0, 3.0, 1.2};
        m.highCut = 12000.0;
        m.highCutQ = 0.8;
        break;
    case MicrophoneKind::ribbonFigureEight:
        // A ribbon 5 mm x 40 mm: its off-axis loss as a piston of about
        // the same area.
        m.gradientShare = 1.0;
        // Pi x 8 mm squared is about 201 mm2, against the ribbon's 200 mm2.
        m.diaphragmRadius = 0.008;
        m.lowCut = 25.0;
        m.lowCutQ = 0.7;
        m.presence = {};
        m.highCut = 8000.0;
        m.highCutQ = 0.55;
        break;
    case MicrophoneKind::smallCondenser:
        m.gradientShare = 0.5;
        m.diaphragmRadius = 0.0065;
        m.lowCut = 30.0;
        m.lowCutQ = 0.7;
        m.presence = {10000.0, 1.5, 1.2};
        m.highCut = 22000.0;
        m.highCutQ = 0.7;
        break;
    }
    return m;
}
