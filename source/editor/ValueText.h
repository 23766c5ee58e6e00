#pragma once

#include <optional>
#include <string>

// How the window writes a control's value: the number at a precision a
// player reads, with its unit ("0.0 dB", "100 ms", "80 Hz", "8.0 kHz"). A
// value that rounds to zero is written without a sign, so a control at its
// centre never reads "-0.0". Plain C++, so the rules are tested without a
// window.
namespace ValueText
{
enum class Unit
{
    none,     // a knob's 0..100
    decibels, // "Input", "Output", "Gate Threshold"
    hertz,    // "Cab Low Cut", "Cab High Cut": Hz below 1 kHz, kHz with one decimal from 1 kHz
    milliseconds,
    factor,       // "Oversampling": "8x"
    percent,      // "Mic Position": "35%"
    signedPercent // "Mic Distance", "Mic Angle": "+35%", "-20%", "0%"
};

// `decimals` applies to decibels and no unit; hertz, milliseconds and factors
// have their own precision.
std::string format(double value, Unit unit, int decimals = 0);

// A signed number at one decimal, the tuner's cents: "+3.2", "-0.6", "0.0".
std::string signedTenths(double value);

// What a player types into a value box, back to the value in the control's
// own unit: "-3", "-3 dB", "8k", "8 kHz", "8000 Hz", "120ms", "4x". Empty when
// the text holds no number.
std::optional<double> parse(const std::string& text, Unit unit);
} // namespace ValueText
