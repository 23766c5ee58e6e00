#pragma once

#include <vector>

// A few seconds of a synthesised plucked-guitar DI riff (mono, volts at the
// guitar output: peaks of a few hundred millivolts), for demos and smoke tests.
std::vector<float> makeDemoRiff(double sampleRate);
