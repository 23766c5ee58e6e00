#pragma once

#include <vector>

// An impulse response at one sample rate: one channel (serves both sides) or
// two (left, right) of equal length, as floats at unit scale.
struct ImpulseResponse
{
    double sampleRate = 48000.0; // Hz
    std::vector<std::vector<float>> channels;

    int channelCount() const { return static_cast<int>(channels.size()); }
    int length() const { return channels.empty() ? 0 : static_cast<int>(channels.front().size()); }
};

// Lowest and highest sample rates a response may have (Hz).
constexpr double minimumResponseRate = 8000.0;
constexpr double maximumResponseRate = 768000.0;
// Longest response a file may bring before it is cut to the playing length (s).
constexpr double maximumResponseFileSeconds = 60.0;

// Why a response cannot be played, or nullptr when it can: one or two
// channels of equal, non-zero length, a rate within range, finite samples
// and not all silent.
const char* responseProblem(const ImpulseResponse& response);
