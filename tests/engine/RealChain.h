#pragma once

#include "engine/ChannelChain.h"
#include "models/PreampChannels.h"
#include "models/TriodeModel.h"

// A chain of the real circuits ("TS", "CH1", "6L6") from rest, every slot
// built: the drive and the preamp at `rate`, the power amp at `powerAmpRate`
// (Hz; 0: at `rate` too, as an undivided chain runs).
struct RealChain
{
    TriodeModel triodes;
    ChannelChain chain{triodes};
    explicit RealChain(double rate = 48000.0, double powerAmpRate = 0.0)
    {
        PowerAmpDesign design;
        for (auto& d : chain.drive)
            d.update(DriveType::TS, 0.5, 0.5, rate, true);
        for (auto& p : chain.preamp)
        {
            const PreampChannel& ch1 = preampChannels()[0];
            setupPreamp(ch1, preampKnobPositions(PreampKnobs{}, ch1), rate, p, true);
        }
        for (auto& a : chain.powerAmp)
        {
            a.loadDesign(design);
            a.update(0.3, 0.5, 0.5, powerAmpRate > 0.0 ? powerAmpRate : rate, true);
        }
    }
};
