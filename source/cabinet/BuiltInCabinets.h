#pragma once

#include "CabinetModel.h"
#include "ImpulseResponse.h"

#include <cstddef>
#include <vector>

// The plug-in's own cabinets, generated from CabinetModel at any rate: four
// designs, in the order of the plug-in's choice list.
//   0 "1x12 Open Back"    one driver in an open-back combo, a wall behind it
//   1 "2x12 Open Back"    two drivers side by side, open back
//   2 "4x12 Closed Back"  four drivers in a sealed box, mic close on one cone
//   3 "4x12 Off Axis"     the same 4x12, mic further away and off the axis
int builtInCabinetCount();
// The design's name; nullptr outside 0..builtInCabinetCount() - 1.
const char* builtInCabinetName(int index);
// The model parameters of a design (throws std::out_of_range for a bad index).
CabinetParameters builtInCabinetParameters(int index);

// The design's magnitude on the gridSize-point FFT grid of sampleRate, bins 0
// to gridSize / 2 (bin k at k sampleRate / gridSize Hz), relative to the
// miked cone's far-field pass band; zero at DC (CabinetModel::zerosAtDc).
std::vector<double> builtInCabinetMagnitude(int index, double sampleRate, std::size_t gridSize);

// The design's mono minimum-phase impulse response at sampleRate (8 kHz to
// 768 kHz): the model's magnitude sampled on the rate's own FFT grid up to its
// Nyquist frequency, made minimum phase, scaled to a peak of 1 and cut where
// its tail stays below -80 dB of the peak (at most 200 ms). Runs on a worker:
// tens of milliseconds at 48 kHz, a few hundred at 768 kHz. Throws
// std::out_of_range for a bad index or rate.
ImpulseResponse builtInCabinetResponse(int index, double sampleRate);

// Level of the tail below the peak at which a built-in response is cut (dB).
constexpr double builtInCabinetTailDb = -80.0;
// Longest built-in response (s).
constexpr double builtInCabinetMaximumSeconds = 0.2;
// Time spanned by the minimum-phase grid (s), rounded up to a power of two
// of samples: the responses decay to -80 dB within 50 ms and, with the zeros
// at DC taken out, their cepstra within a few, so the cepstrum's aliasing
// stays far below the cut.
constexpr double builtInCabinetGridSeconds = 0.25;
