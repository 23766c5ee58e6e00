#pragma once

#include "ImpulseResponse.h"

#include "worker/DesignCancel.h"

// Preparing a cabinet response for playing, off the audio thread: trimming,
// the length cap, the two cabinet tone controls and the loudness
// normalisation. Every function treats all channels alike and keeps them of
// equal length.

// Samples below this level relative to the response's peak are silence.
constexpr double responseSilenceDb = -100.0;

// "Cab Low Cut" range (Hz); at the bottom it is off.
constexpr double cabinetLowCutOffHz = 20.0;
constexpr double cabinetLowCutMaxHz = 300.0;
// "Cab High Cut" range (Hz); at the top it is off.
constexpr double cabinetHighCutMinHz = 2000.0;
constexpr double cabinetHighCutOffHz = 20000.0;
// The high cut is also off at or above this fraction of the rate, where the
// bilinear map would crowd its corner against Nyquist.
constexpr double cabinetHighCutMaxFractionOfRate = 0.45;
// Decay the cuts' extension allows their filters' ring-down (dB): the -100 dB
// of silence and 20 dB for a ring whose envelope starts above the response's
// peak (an impulse through the low-pass starts it 10 dB above its own peak).
constexpr double cabinetCutDecayDb = 120.0;
// Longest decay the cuts may add to a response (s); a second-order
// Butterworth high-pass at 20 Hz needs 0.16 s to ring down by 120 dB.
constexpr double cabinetCutMaxTailSeconds = 1.0;

// Band over which loudness for guitar is measured (Hz).
constexpr double loudnessLowHz = 80.0;
constexpr double loudnessHighHz = 5000.0;

// Drops the tail in which every channel stays below responseSilenceDb relative
// to the peak of all channels; keeps at least one sample.
void trimTrailingSilence(ImpulseResponse& response);

// A response longer than maxSeconds (rounded to samples) is cut to exactly that
// length and its last fadeSeconds (rounded, at most the whole) fade out as a
// raised cosine: the i-th of F fade samples (i = 0..F-1) is scaled by
// 0.5 (1 + cos(pi (i + 1) / (F + 1))), from just below 1 to just above 0.
// Shorter responses are left untouched.
void capLength(ImpulseResponse& response, double maxSeconds = 1.0, double fadeSeconds = 0.010);

// The cabinet's tone controls as causal filters run over the response:
// lowCutHz (20..300 Hz) a second-order Butterworth high-pass, highCutHz
// (2..20 kHz) a second-order Butterworth low-pass, each -3 dB at its corner
// and 12 dB per octave beyond, by the bilinear transform with the corner
// prewarped (tan(pi fc / fs)). Values outside the ranges are clamped. The low
// cut is off at 20 Hz, the high cut at 20 kHz or at 0.45 x the rate and above;
// an off control changes nothing, bit for bit. Active controls extend the
// response by their filters' ring-down by cabinetCutDecayDb (from the pole
// radii), at most cabinetCutMaxTailSeconds: what the filters would still
// give after that lies below -100 dB of the peak.
void applyCabinetCuts(ImpulseResponse& response, double lowCutHz, double highCutHz,
                      const DesignCancel& cancel = {});

// The magnitude of applyCabinetCuts' filters at f (Hz) for a response at
// `rate`: what the cuts do to what plays (1 with both off).
double cabinetCutsMagnitude(double f, double lowCutHz, double highCutHz, double rate);

// Loudness for guitar: the response's power gain averaged over log frequency
// from 80 Hz to 5 kHz (a pink reference, equal power per octave, so every
// octave of the guitar's range counts alike), mean of the channels:
//   P = 1 / ln(f2 / f1) * integral_f1^f2 |H(f)|^2 df / f.
// Computed exactly from the autocorrelation r[m] of each channel, since
// |H|^2 = r[0] + 2 sum_m r[m] cos(2 pi f m / fs) and the integral of
// cos(2 pi f m / fs) / f is a difference of cosine integrals Ci. Returns
// 10 log10 P (dB); -infinity for a silent response. The upper edge is held
// below 0.5 x the rate.
double responseLoudnessDb(const ImpulseResponse& response, const DesignCancel& cancel = {});

// Scales all channels by one gain so that responseLoudnessDb is 0 dB, and
// returns that gain. A silent response is left as it is (gain 1).
double normaliseLoudness(ImpulseResponse& response, const DesignCancel& cancel = {});

// The response to play at hostRate from a valid source (responseProblem gives
// nullptr), in this order:
//  1. resample to hostRate: the cuts are designed at the rate they play at,
//     the length cap counts host samples and the loudness is measured on what
//     plays. Only the source's first maxSeconds plus the resampler's kernel
//     half-width are resampled, the most that can reach the capped result.
//  2. trim the silent tail, so that the cuts' decay starts at the real end of
//     the response instead of after a silent padding;
//  3. the low and high cuts;
//  4. trim again: what of the cuts' ring-down, or of a tail they attenuated,
//     lies below -100 dB goes;
//  5. cap the length with a fade: after the cuts, so that their ring-down
//     counts in the length and the response ends faded, not cut;
//  6. normalise the loudness last, so the gain holds for the response as it
//     plays: the cuts change the tone, not the level.
// The resampled response leads by resamplingLead(source rate, hostRate)
// samples of band-limited pre-ringing (none at equal rates). Throws
// DesignCancelled once cancel is requested.
ImpulseResponse prepareCabinetResponse(const ImpulseResponse& source, double hostRate, double lowCutHz,
                                       double highCutHz, double maxSeconds = 1.0,
                                       const DesignCancel& cancel = {});
