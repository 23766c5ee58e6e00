#pragma once

#include "ImpulseResponse.h"

#include "worker/DesignCancel.h"

// Band-limited resampling of a finite impulse response from its own rate to
// any other rate in 8 kHz..768 kHz, off the audio thread.
//
// Each output sample is the source's band-limited reconstruction read at the
// output instant: y[j] = (fl / fo) sum_n x[n] g(fl (t_j - n / fi)), with fi,
// fo the source and target rates, fl = min(fi, fo), and g a Kaiser-windowed
// sinc in units of fl: g(u) = 2c sinc(2c u) w(u / K), c = 0.475, K = 72. The
// cutoff follows the lower rate, so raising the rate removes the images of the
// source's band and lowering it removes what would alias into the target's.
// The factor fl / fo keeps the response's gain at each frequency, i.e. its
// spectrum sum_n x[n] e^-jwn: with fo / fi times as many samples per second,
// each sample must be fi / fo as large. Raising the rate, the kernel sums to 1
// over the source's samples and fl / fo = fi / fo does it; lowering it, the
// kernel is read fi / fo times more densely, sums to fi / fo, and the factor
// is 1. (A steady tone thus comes out fi / fo times its amplitude.)
//
// Kaiser design for a 110 dB stopband over the transition 0.45..0.5 x fl:
// beta = 0.1102 (110 - 8.7), length (110 - 7.95) / (2.285 * 2 pi * 0.05) =
// 142 samples of the lower rate, i.e. K = 72 either side. Measured on the
// continuous kernel: passband ripple below 0.0001 dB up to 0.45 fl, stopband
// below -111 dB from 0.5 fl. g is read from a table of 1024 points per unit of
// u with linear interpolation, whose images lie near -132 dB.
//
// The kernel is symmetric (linear phase), so the band-limited response rings
// for K / fl seconds before each source sample. That pre-ringing is kept (it
// carries the top of the band; cut off, an impulse at the first sample would
// lose half of its high end): the output starts resamplingLead(fi, fo) samples
// before the source's first sample and runs K / fl seconds past its last. At
// equal rates the response is copied exactly, without lead.

// Kernel half-width in samples of the lower rate.
constexpr int resamplingHalfWidth = 72;
// Edges of the kernel's passband and stopband, as fractions of the lower rate.
constexpr double resamplingPassbandEdge = 0.45;
constexpr double resamplingStopbandEdge = 0.5;

// Samples of the target rate by which the resampled response leads the source:
// ceil(K fo / fl), 0 at equal rates. Source time 0 falls on this output sample.
int resamplingLead(double sourceRate, double targetRate);

// source at targetRate, every channel alike. source has one or two channels of
// equal, non-zero length at a rate in 8 kHz..768 kHz, and targetRate is in
// that range too (std::invalid_argument otherwise). Output length:
// lead + floor(((N - 1) / fi + K / fl) fo) + 1 for N source samples.
// DesignCancelled once cancel is requested.
ImpulseResponse resampleResponse(const ImpulseResponse& source, double targetRate,
                                 const DesignCancel& cancel = {});
