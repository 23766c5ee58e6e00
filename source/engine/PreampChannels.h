#pragma once

#include "models/PreampStage.h"

#include <array>
#include <cstdint>

// The four preamp channels as the circuits know them: the setup that builds
// each one's network, the variant and flag its setup takes (the circuit
// "CH4" is variant 4 of its solver; "CH2" is "CH1"'s circuit with its channel
// flag set), and whether its Volume knob is in circuit ("CH3" and "CH4" have
// none).
struct PreampChannel
{
    const char* name;
    PreampSetup setup;
    std::uint8_t variant;
    std::uint8_t flag;
    bool hasVolume;
};

inline const std::array<PreampChannel, 4>& preampChannels()
{
    static const std::array<PreampChannel, 4> channels{{
        {"CH1", preampSetupForChannel(0), 0, 0, true},
        {"CH2", preampSetupForChannel(1), 0, 1, true},
        {"CH3", preampSetupForChannel(2), 0, 0, false},
        {"CH4", preampSetupForChannel(3), 4, 0, false},
    }};
    return channels;
}
