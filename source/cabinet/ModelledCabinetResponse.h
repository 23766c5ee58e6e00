#pragma once

#include "CabinetModel.h"
#include "ImpulseResponse.h"

#include "worker/DesignCancel.h"

#include <cstddef>
#include <vector>

// A modelled cabinet's response at a sample rate: the magnitude of
// CabinetModel on the rate's own FFT grid up to its Nyquist frequency, made
// minimum phase by the folded cepstrum.

// Level of the tail below the peak at which a modelled response is cut (dB).
constexpr double modelledCabinetTailDb = -80.0;
// Longest modelled response (s).
constexpr double modelledCabinetMaximumSeconds = 0.2;
// A response that has stayed this long below the tail level has ended (s):
// the room's latest reflection arrives within 20 ms of the direct sound.
constexpr double modelledCabinetSilentSeconds = 0.03;
// Time spanned by the minimum-phase grid (s), rounded up to a power of two
// of samples: the responses decay to -80 dB within 50 ms and, with the zeros
// at DC taken out, their cepstra within a few, so the cepstrum's aliasing
// stays far below the cut. The room's reflections arrive within 30 ms.
constexpr double modelledCabinetGridSeconds = 0.25;

// The magnitude on the gridSize-point FFT grid of sampleRate, bins 0 to
// gridSize / 2 (bin k at k sampleRate / gridSize Hz), relative to the miked
// cone's far-field pass band; zero at DC (CabinetModel::zerosAtDc).
std::vector<double> modelledCabinetMagnitude(const CabinetParameters& cabinet, double sampleRate,
                                             std::size_t gridSize, const DesignCancel& cancel = {});

// The mono minimum-phase impulse response at sampleRate (8 kHz to 768 kHz),
// scaled to a peak of 1 and cut where its tail stays below -80 dB of the peak
// (for 30 ms; at most 200 ms), its last fifth faded out. Runs on a worker: about 10 ms
// at 48 kHz, a few hundred at 768 kHz. Throws std::out_of_range for a rate
// outside that range, DesignCancelled once cancel is requested.
ImpulseResponse modelledCabinetResponse(const CabinetParameters& cabinet, double sampleRate,
                                        const DesignCancel& cancel = {});
