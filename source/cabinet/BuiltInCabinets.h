#pragma once

#include "CabinetModel.h"
#include "ImpulseResponse.h"
#include "MicPlacement.h"
#include "ModelledCabinetResponse.h"

#include "worker/DesignCancel.h"

#include <cstddef>
#include <optional>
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

// Where the design's microphone stands: a dynamic cardioid aimed at the
// dust cap (position 0) at the design's distance and angle. With it,
// builtInCabinetResponse(index, placement, rate) is the design itself, bit
// for bit (throws std::out_of_range for a bad index).
MicPlacement builtInCabinetPlacement(int index);

// The microphone the knobs put before cabinet `index`: `moves` from the
// cabinet's own place (fromOwnPlace, "As Built") or from micScaleOrigin()
// ("Custom"). None where that is the cabinet's own microphone at its own
// place (no moves from it: the design itself, bit for bit) or for an index
// that is no built-in cabinet (the user's response has its microphone in
// the recording).
std::optional<MicPlacement> builtInMicPlacement(int index, bool fromOwnPlace, const MicMoves& moves);

// The design's magnitude on the gridSize-point FFT grid of sampleRate, bins 0
// to gridSize / 2 (bin k at k sampleRate / gridSize Hz), relative to the
// miked cone's far-field pass band; zero at DC (CabinetModel::zerosAtDc).
std::vector<double> builtInCabinetMagnitude(int index, double sampleRate, std::size_t gridSize);

// The design's mono minimum-phase impulse response at sampleRate (8 kHz to
// 768 kHz, see modelledCabinetResponse): peak 1, the tail below -80 dB cut
// (at most 200 ms). Runs on a worker: under 10 ms at 48 kHz, a few hundred
// at 768 kHz. Throws std::out_of_range for a bad index or rate,
// DesignCancelled once cancel is requested.
ImpulseResponse builtInCabinetResponse(int index, double sampleRate, const DesignCancel& cancel = {});
// The same cabinet with the microphone placed elsewhere, or another one.
ImpulseResponse builtInCabinetResponse(int index, const MicPlacement& placement, double sampleRate,
                                       const DesignCancel& cancel = {});

// Level of the tail below the peak at which a built-in response is cut (dB).
constexpr double builtInCabinetTailDb = modelledCabinetTailDb;
// Longest built-in response (s).
constexpr double builtInCabinetMaximumSeconds = modelledCabinetMaximumSeconds;
// Time spanned by the minimum-phase grid (s).
constexpr double builtInCabinetGridSeconds = modelledCabinetGridSeconds;
